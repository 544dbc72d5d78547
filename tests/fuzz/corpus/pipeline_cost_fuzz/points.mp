[IMG ID]
Name=T
Levels=3
Level0=24
Level1=22
Level2=20
[END-IMG ID]
[POI]
Type=0x2800
Label=1
HouseNumber=1
StreetDesc=A
Data0=(55.1,37.1)
[END]
[POI]
Type=0x2f01
Label=Cafe
Data1=(55.2,37.3)
Data0=(55.3,37.2)
[END]
