// The site's service worker: it keeps every file of the site for use offline, one whole version
// of the site in each cache, and gives each page the files of the version it came from. The
// build (cmake/web_site.py) defines VELMORA_SITE: the site's files, each with the SHA-256 of its
// bytes, and the version, a digest of that list. Any change to the site changes this file, and
// the browser then installs it anew.
//
// - install: every file of the version into a cache of its own, velmora-VERSION, each checked
//   against its digest, so that a server caught between two versions fails the install (tried
//   again at the next visit) rather than mix them. A file named by its content may come from
//   the browser's HTTP cache; the others (index.html and the files a user saves) are asked of
//   the server again.
// - activate: this version serves at once, the pages already open too. An older version's
//   cache is deleted once no open page came from it: each page served from a cache leaves a
//   record of itself there, and once loaded asks the worker to delete what no page needs
//   (velmora-app.js; its message 'prune'). The message 'version' is answered with the version.
// - fetch: a page of the site (a navigation to it) is this version's index.html; any other
//   file comes from the cache of the page that asks, else from this version's, else from
//   whichever cache has it (a file named by its content is the same in every version), else
//   from the network.
const SITE = VELMORA_SITE;
const PREFIX = 'velmora-';
const CACHE = PREFIX + SITE.version;
const SCOPE = new URL(self.registration.scope);
const PAGE = new URL('index.html', SCOPE).href;
// The records of the pages a cache served, one entry each: RECORDS + the page's client id.
const RECORDS = new URL('velmora-page-record/', SCOPE).href;

const hex = (buffer) => Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, '0')).join('');

async function keepVersion() {
  const cache = await caches.open(CACHE);
  await Promise.all(SITE.files.map(async (file) => {
    const url = new URL(file.url, SCOPE).href;
    if (await cache.match(url)) {
      return; // (checked when it was put there, by an install that failed on another file)
    }
    const response = await fetch(url, { cache: file.revalidate ? 'no-cache' : 'default', credentials: 'same-origin' });
    if (!response.ok) {
      throw new Error(file.url + ': status ' + response.status);
    }
    const body = await response.arrayBuffer();
    if (hex(await crypto.subtle.digest('SHA-256', body)) !== file.sha256) {
      throw new Error(file.url + ' is not the file of version ' + SITE.version);
    }
    // The body as it was checked, with only its type: the server's encoding is undone already.
    const type = response.headers.get('Content-Type');
    await cache.put(url, new Response(body, { headers: type ? { 'Content-Type': type } : {} }));
  }));
}

// The caches of older versions that no open page came from, deleted; in the others, the
// records of pages that are gone. At activation every older cache without an open page goes
// (one whose install failed has no record at all); later only those that served pages, so that
// a newer version's cache being filled meanwhile is left alone.
async function prune(atActivation) {
  const open = new Set((await self.clients.matchAll({ type: 'window', includeUncontrolled: true }))
    .map((client) => client.id));
  const names = (await caches.keys()).filter((name) => name.startsWith(PREFIX));
  await Promise.all(names.map(async (name) => {
    const cache = await caches.open(name);
    const records = (await cache.keys()).filter((request) => request.url.startsWith(RECORDS));
    const gone = records.filter((request) => !open.has(request.url.slice(RECORDS.length)));
    if (name !== CACHE && gone.length === records.length && (atActivation || records.length > 0)) {
      await caches.delete(name);
    } else {
      await Promise.all(gone.map((request) => cache.delete(request)));
    }
  }));
}

// The cache a page came from, by its client id (a worker's requests have none of their own).
async function pageCache(clientId) {
  if (!clientId) {
    return null;
  }
  for (const name of await caches.keys()) {
    if (name.startsWith(PREFIX) && await caches.match(RECORDS + clientId, { cacheName: name })) {
      return name;
    }
  }
  return null;
}

async function page(event) {
  const response = await caches.match(PAGE, { cacheName: CACHE });
  if (!response) {
    return fetch(event.request); // (the cache was evicted: the server's page, as without a worker)
  }
  if (event.resultingClientId) {
    event.waitUntil(caches.open(CACHE).then((cache) => cache.put(RECORDS + event.resultingClientId, new Response(''))));
  }
  return response;
}

async function file(event) {
  const url = event.request.url;
  const own = await pageCache(event.clientId);
  for (const cacheName of own && own !== CACHE ? [own, CACHE] : [CACHE]) {
    const response = await caches.match(url, { cacheName });
    if (response) {
      return response;
    }
  }
  return (await caches.match(url)) || fetch(event.request);
}

self.addEventListener('install', (event) => {
  event.waitUntil(keepVersion().then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim().then(() => prune(true)));
});

self.addEventListener('message', (event) => {
  if (event.data === 'prune') {
    event.waitUntil(prune(false));
  } else if (event.data === 'version' && event.ports[0]) {
    event.ports[0].postMessage(SITE.version);
  }
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(SCOPE.href) || request.url.startsWith(RECORDS)) {
    return;
  }
  const name = request.url.slice(SCOPE.href.length).replace(/[?#].*$/, '');
  if (request.mode === 'navigate' && (name === '' || name === 'index.html')) {
    event.respondWith(page(event));
  } else {
    event.respondWith(file(event));
  }
});
