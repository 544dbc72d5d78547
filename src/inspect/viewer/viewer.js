// The map viewer of `zelm serve`: the map's tiles, the level they show, the cell grid of that level,
// the objects at a clicked place, search and routes. Everything comes from the program that serves
// this page (api/..., tiles/...); the page asks nothing of any other address.
'use strict';

(async function () {
  const $ = (id) => document.getElementById(id);
  // The server gives positions as [lon, lat], the order of GeoJSON; the map takes [lat, lon].
  const ll = (p) => [p[1], p[0]];
  const info = await (await fetch('api/map')).json();
  document.title = info.name + ' · zelm';
  $('title').textContent = info.name;

  L.Icon.Default.imagePath = 'leaflet/images/';
  const map = L.map('map', { maxZoom: info.maxZoom, minZoom: 1, zoomSnap: 1 });
  if (info.bounds) {
    map.fitBounds(info.bounds.map(ll));
  } else {
    map.setView([0, 0], 2);
  }

  // The level shown: chosen by the zoom ("auto") or fixed by the user.
  let levelChoice = 'auto';
  const levelAt = (zoom) =>
    levelChoice === 'auto' ? info.levelForZoom[Math.max(0, Math.min(zoom, info.maxZoom))] : Number(levelChoice);
  const levelSelect = $('level');
  const describeLevel = (l) => `level ${l.level} · scale ${l.scale}`;
  const autoOption = document.createElement('option');
  autoOption.value = 'auto';
  levelSelect.appendChild(autoOption);
  for (const l of info.levels) {
    const option = document.createElement('option');
    option.value = String(l.level);
    option.textContent = describeLevel(l);
    levelSelect.appendChild(option);
  }

  const tiles = L.tileLayer('tiles/{level}/{z}/{x}/{y}.png', {
    level: (data) => levelAt(data.z),
    maxZoom: info.maxZoom,
    attribution: 'drawn by zelm from ' + info.name,
  }).addTo(map);
  // For those who watch the page (and its tests): whether the tiles in view have all arrived.
  tiles.on('loading', () => { document.body.dataset.tiles = 'loading'; });
  tiles.on('load', () => { document.body.dataset.tiles = 'loaded'; });

  const status = $('status');
  const showStatus = (latlng) => {
    const level = levelAt(map.getZoom());
    const where = latlng ? ` · ${latlng.lat.toFixed(5)}, ${latlng.lng.toFixed(5)}` : '';
    status.textContent = `zoom ${map.getZoom()} · level ${level} (scale ${info.levels[level] ? info.levels[level].scale : '?'})${where}`;
    autoOption.textContent = `auto (now level ${info.levelForZoom[Math.min(map.getZoom(), info.maxZoom)]})`;
  };
  map.on('mousemove', (e) => showStatus(e.latlng));
  map.on('zoomend', () => { showStatus(null); refreshGrid(); });
  map.on('moveend', () => refreshGrid());
  levelSelect.addEventListener('change', () => {
    levelChoice = levelSelect.value;
    tiles.redraw();
    showStatus(null);
    refreshGrid();
  });

  // The cell grid of the level shown, with what each cell lists.
  const grid = L.layerGroup().addTo(map);
  let gridRequest = 0;
  async function refreshGrid() {
    grid.clearLayers();
    if (!$('grid').checked) return;
    const request = ++gridRequest;
    const level = levelAt(map.getZoom());
    const answer = await (await fetch(`api/cells?level=${level}&bbox=${map.getBounds().toBBoxString()}`)).json();
    if (request !== gridRequest || !answer.columns) return;
    if (answer.tooMany) {
      status.textContent = `level ${level}: too many cells in view for the grid, zoom in`;
      return;
    }
    const size = answer.cellSize;
    const [lon0, lat0] = answer.corner;
    const [c0, c1] = answer.columns;
    const [r0, r1] = answer.rows;
    const south = lat0, north = lat0 + (r1 - r0 + 1) * size;
    const west = lon0, east = lon0 + (c1 - c0 + 1) * size;
    const line = { color: '#7a2e8a', weight: 1, opacity: 0.5, interactive: false };
    for (let c = 0; c <= c1 - c0 + 1; ++c) grid.addLayer(L.polyline([[south, lon0 + c * size], [north, lon0 + c * size]], line));
    for (let r = 0; r <= r1 - r0 + 1; ++r) grid.addLayer(L.polyline([[lat0 + r * size, west], [lat0 + r * size, east]], line));
    const pixels = map.latLngToContainerPoint([lat0, lon0 + size]).x - map.latLngToContainerPoint([lat0, lon0]).x;
    for (const [column, row, points, polylines, polygons] of answer.cells) {
      const s = lat0 + (row - r0) * size, w = lon0 + (column - c0) * size;
      const total = points + polylines + polygons;
      const cell = L.rectangle([[s, w], [s + size, w + size]], {
        stroke: false, fillColor: '#7a2e8a', fillOpacity: Math.min(0.35, 0.04 + total / 800),
      }).bindTooltip(`cell ${column},${row}: ${points} points, ${polylines} polylines, ${polygons} polygons`);
      grid.addLayer(cell);
      if (pixels >= 48) {
        grid.addLayer(L.marker([s + size / 2, w + size / 2], {
          interactive: false,
          icon: L.divIcon({ className: 'cell-count', html: String(total), iconSize: [40, 14], iconAnchor: [20, 7] }),
        }));
      }
    }
  }
  $('grid').addEventListener('change', refreshGrid);

  // What is at a clicked place on the level shown.
  const picked = L.layerGroup().addTo(map);
  const highlight = (o) => {
    const style = { color: '#e0007a', weight: 4, fill: o.kind === 'polygon', fillOpacity: 0.15 };
    const at = o.coordinates.map(ll);
    if (o.kind === 'point') return L.circleMarker(at[0], { ...style, radius: 8 });
    if (o.kind === 'polygon') return L.polygon(at, style);
    return L.polyline(at, style);
  };
  async function identify(latlng) {
    const level = levelAt(map.getZoom());
    const url = `api/identify?level=${level}&lat=${latlng.lat}&lon=${latlng.lng}&zoom=${map.getZoom()}`;
    const answer = await (await fetch(url)).json();
    picked.clearLayers();
    const list = $('identify');
    list.replaceChildren();
    if (answer.error) {
      $('identify-status').textContent = answer.error;
      return;
    }
    $('identify-status').textContent = answer.objects.length
      ? `${answer.objects.length} object(s) on level ${answer.level} at ${latlng.lat.toFixed(5)}, ${latlng.lng.toFixed(5)}:`
      : `Nothing on level ${answer.level} there.`;
    for (const o of answer.objects) {
      const shape = highlight(o).addTo(picked);
      const item = document.createElement('li');
      const kind = document.createElement('span');
      kind.className = 'kind';
      kind.textContent = o.kind;
      item.appendChild(kind);
      item.appendChild(document.createTextNode(`${o.type} ${o.shown ? '“' + o.shown + '”' : ''}`));
      const detail = document.createElement('span');
      detail.className = 'detail';
      const facts = [`levels ${o.dataLevel}–${o.endLevel}`, `record at ${o.offset}`, `${o.vertices} vertices`];
      if (o.label !== undefined && o.label !== o.shown) facts.push(`label ${JSON.stringify(o.label)}`);
      if (o.shield) facts.push(`shield ${o.shield}`);
      if (o.road) facts.push(`road ${o.road.index}: ${o.road.speed} km/h, class ${o.road.class}${o.road.oneWay ? ', one-way' : ''}`);
      detail.textContent = facts.join(' · ');
      item.appendChild(detail);
      item.addEventListener('mouseenter', () => shape.setStyle({ color: '#ff6a00' }));
      item.addEventListener('mouseleave', () => shape.setStyle({ color: '#e0007a' }));
      list.appendChild(item);
    }
  }

  // Search over the street index and the type index; a result flies to its point.
  const found = L.layerGroup().addTo(map);
  const goTo = (result) => {
    found.clearLayers();
    L.marker(ll(result.at), { title: result.text }).addTo(found);
    map.flyTo(ll(result.at), Math.max(map.getZoom(), 17), { duration: 0.6 });
    document.body.dataset.search = 'shown';
  };
  let searchRequest = 0;
  async function search(flyToFirst) {
    const text = $('search').value.trim();
    const list = $('results');
    const request = ++searchRequest;
    if (!text) {
      list.replaceChildren();
      return;
    }
    const answer = await (await fetch('api/search?q=' + encodeURIComponent(text))).json();
    if (request !== searchRequest) return;
    list.replaceChildren();
    if (answer.error || answer.results.length === 0) {
      const item = document.createElement('li');
      item.textContent = answer.error || 'Nothing found.';
      list.appendChild(item);
      return;
    }
    for (const r of answer.results) {
      const item = document.createElement('li');
      const kind = document.createElement('span');
      kind.className = 'kind';
      kind.textContent = r.kind;
      item.appendChild(kind);
      item.appendChild(document.createTextNode(r.text));
      const detail = document.createElement('span');
      detail.className = 'detail';
      detail.textContent = r.detail;
      item.appendChild(detail);
      item.addEventListener('click', () => goTo(r));
      list.appendChild(item);
    }
    if (flyToFirst) goTo(answer.results[0]);
  }
  let typing = 0;
  $('search').addEventListener('input', () => {
    clearTimeout(typing);
    typing = setTimeout(() => search(false), 250);
  });
  $('search').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      clearTimeout(typing);
      search(true);
    }
  });

  // Routes between two clicked places, over the links as `zelm route` takes them.
  const route = L.layerGroup().addTo(map);
  let routing = false;
  let start = null;
  const routeStatus = $('route-status');
  const setRouting = (on) => {
    routing = on;
    start = null;
    $('route-mode').classList.toggle('active', on);
    map.getContainer().style.cursor = on ? 'crosshair' : '';
    if (on) routeStatus.textContent = 'Click the start.';
  };
  $('route-mode').addEventListener('click', () => setRouting(!routing));
  $('route-clear').addEventListener('click', () => {
    route.clearLayers();
    $('itinerary').textContent = '';
    routeStatus.textContent = 'Route: press Route, then click the start and the destination.';
    setRouting(false);
    delete document.body.dataset.route;
  });
  async function routeTo(from, to) {
    const by = $('route-by').value;
    const url = `api/route?fromLat=${from.lat}&fromLon=${from.lng}&toLat=${to.lat}&toLon=${to.lng}&by=${by}`;
    routeStatus.textContent = 'Routing…';
    window.zelmViewer.lastRoute = { from: [from.lat, from.lng], to: [to.lat, to.lng], by };
    const answer = await (await fetch(url)).json();
    if (answer.error) {
      routeStatus.textContent = answer.error;
      $('itinerary').textContent = '';
      document.body.dataset.route = 'none';
      return;
    }
    if (answer.line.length >= 2) {
      L.polyline(answer.line.map(ll), { color: '#1565c0', weight: 7, opacity: 0.75 }).addTo(route);
    }
    L.circleMarker(ll(answer.from.at), { radius: 7, color: '#fff', weight: 2, fillColor: '#2e7d32', fillOpacity: 1 }).addTo(route);
    L.circleMarker(ll(answer.to.at), { radius: 7, color: '#fff', weight: 2, fillColor: '#c62828', fillOpacity: 1 }).addTo(route);
    routeStatus.textContent = `${(answer.metres / 1000).toFixed(2)} km, ${answer.duration}, ${answer.links} links`;
    $('itinerary').textContent = answer.itinerary.join('\n');
    document.body.dataset.route = 'shown';
  }

  map.on('click', (e) => {
    if (!routing) {
      identify(e.latlng);
      return;
    }
    if (!start) {
      route.clearLayers();
      start = e.latlng;
      L.circleMarker(start, { radius: 6, color: '#2e7d32' }).addTo(route);
      routeStatus.textContent = 'Click the destination.';
      return;
    }
    const from = start;
    setRouting(false);
    routeTo(from, e.latlng);
  });

  showStatus(null);
  window.zelmViewer = { map, info, levelAt };
  document.body.dataset.ready = 'yes';
})();
