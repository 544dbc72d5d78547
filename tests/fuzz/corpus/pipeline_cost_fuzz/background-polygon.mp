[IMG ID]
Name=X
Levels=2
Level0=24
Level1=22
[END-IMG ID]
[POLYGON]
Type=0x4b
Data0=(40,10),(60,10),(60,40),(40,40)
[END]
