[IMG ID]
Name=X
Levels=3
Level0=24
Level1=22
Level2=20
[END-IMG ID]
[POLYLINE]
Type=0x6
Data0=(55.751,37.617),(,37.618),(55.752,37.619)
[END]
[POLYGON]
Type=0x3
Data0=(55.75,37.61),(.,37.62),(55.76,nan),(55.76,37.61)
[END]
