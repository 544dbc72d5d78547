[IMG ID]
Name=X
Levels=2
Level0=24
Level1=22
[END-IMG ID]
[POI]
Type=0x2f01
Data0=(-55.8,-37.6)
[END]
[POI]
Type=0x2f01
Data0=(55.8,37.6)
[END]
