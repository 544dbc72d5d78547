[IMG ID]
Name=X
Levels=2
Level0=24
Level1=22
[END-IMG ID]
[POI]
Type=0x2f01
Data0=(0,0)
[END]
[POI]
Type=0x2f01
Data0=(55,38)
[END]
[POLYGON]
Type=0x1
Data0=(0,0),(55,0),(55,38),(0,38)
[END]
