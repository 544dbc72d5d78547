[IMG ID]
ID=77770001
Name=Moscow-part
Copyright=Data from OpenStreetMap project under ODbL|Converted with osm2mp 1.03 at 2026-12-22 13:04:21

LblCoding=9
CodePage=1251

Levels=6
Level0=24
Level1=22
Level2=20
Level3=18
Level4=16
Level5=15


MG=Y
POIIndex=Y
TreSize=3000
Preprocess=F
Elevation=M
POINumberFirst=N
Routing=Y




[END-IMG ID]




; ### Simple objects


; NodeID = 1557089248
; building = yes
[POI]
Data0=(55.8169661,37.5840355)
Type=0x2800
Label=11 с3
CityName=Москва
CountryName=Russia
HouseNumber=11 с3
StreetDesc=улица Гончарова
[END]

; NodeID = 1559167130
; building = yes
[POI]
Data0=(55.817113,37.6164956)
Type=0x2800
Label=15А с2
HouseNumber=15А с2
StreetDesc=Новомосковская улица
[END]

; NodeID = 1557098000
; building = yes
[POI]
Data0=(55.8137983,37.5854732)
Type=0x2800
Label=4 с3
CityName=Москва
CountryName=Russia
HouseNumber=4 с3
StreetDesc=улица Гончарова
[END]

; NodeID = 1559134696
; building = yes
[POI]
Data0=(55.8182884,37.5866641)
Type=0x2800
Label=8Б с2
CityName=Москва
CountryName=Russia
HouseNumber=8Б с2
StreetDesc=улица Фонвизина
[END]

; NodeID = 1832123514
; building = yes
[POI]
Data0=(55.8083458,37.5841593)
Type=0x2800
Label=86Б с7
CityName=Москва
CountryName=Russia
HouseNumber=86Б с7
StreetDesc=Бутырская улица
[END]

; NodeID = 1832123506
; building = yes
[POI]
Data0=(55.8084335,37.5839691)
Type=0x2800
Label=86Б с11
CityName=Москва
CountryName=Russia
HouseNumber=86Б с11
StreetDesc=Бутырская улица
[END]

; NodeID = 970860320
; railway = level_crossing
[POI]
Data0=(55.8099542,37.6157101)
Type=0x6406
Label=
[END]

; NodeID = 1557091595
; building = yes
[POI]
Data0=(55.8162608,37.5830431)
Type=0x2800
Label=8 с1
CityName=Москва
CountryName=Russia
HouseNumber=8 с1
StreetDesc=улица Яблочкова
[END]

; NodeID = 1559131969
; building = yes
[POI]
Data0=(55.8197441,37.589003)
Type=0x2800
Label=27А с1
CityName=Москва
CountryName=Russia
HouseNumber=27А с1
StreetDesc=улица Добролюбова
[END]

; NodeID = 1557098012
; building = yes
[POI]
Data0=(55.8144644,37.5837405)
Type=0x2800
Label=4 с4
CityName=Москва
CountryName=Russia
HouseNumber=4 с4
StreetDesc=улица Гончарова
[END]

; NodeID = 1067307733
; place = suburb
[POI]
Data0=(55.8222553,37.6179341)
EndLevel=1
Type=0x1F00
Label=Останкино
[END]

; NodeID = 1559131970
; building = yes
[POI]
Data0=(55.8196838,37.5887884)
Type=0x2800
Label=27А с2
CityName=Москва
CountryName=Russia
HouseNumber=27А с2
StreetDesc=улица Добролюбова
[END]

; NodeID = 970860313
; railway = level_crossing
[POI]
Data0=(55.8099165,37.6156797)
Type=0x6406
Label=
[END]

; NodeID = 1559132450
; building = yes
[POI]
Data0=(55.819274,37.5869109)
Type=0x2800
Label=10 с2
CityName=Москва
CountryName=Russia
HouseNumber=10 с2
StreetDesc=улица Фонвизина
[END]

; NodeID = 1559134640
; building = yes
[POI]
Data0=(55.8186802,37.5859667)
Type=0x2800
Label=8Б с3
CityName=Москва
CountryName=Russia
HouseNumber=8Б с3
StreetDesc=улица Фонвизина
[END]

; WayID = 207742251
; building = yes
[POLYGON]
Data0=(55.805406,37.6148256),(55.80540