// The app's service worker: keeps the app shell and its data in a cache so
// the app opens offline once it has been loaded.
//
// Every request for the app's own files (the page, its code, styles, icons
// and data/) goes to the network first, so an online app is always the
// served version; the answer is stored, and when the network fails the
// stored copy is used. The server's services (the event store, its stream,
// the login check, messaging, analytics, the health check) are never
// answered from the cache: an old answer there would be a wrong one.
// The city table is not fetched ahead: it is stored when the place picker
// first asks for it.
'use strict';

const CACHE = 'asterism-app-2';
const SHELL = [
  './',
  'index.html',
  'page.css',
  'page.js',
  'tools.js',
  'asterism.js',
  'asterism.wasm',
  'manifest.webmanifest',
  'icon.svg',
  'icon-192.png',
  'icon-512.png',
  'data/scene0.json',
  'data/scene1.json',
  'data/catalogue.bin',
  'data/milkyway.bin',
];

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches.open(CACHE)
      .then((cache) => Promise.all(SHELL.map((url) => cache.add(url).catch(() => undefined))))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith('asterism-') && k !== CACHE).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  const scope = new URL(self.registration.scope).pathname;
  const path = url.pathname.startsWith(scope) ? url.pathname.slice(scope.length) : null;
  const appFile = path !== null && (path === '' || path.startsWith('data/') || /^[^/]+\.(?:html|js|wasm|css|webmanifest|png|svg)$/.test(path));
  if (!appFile) return;
  event.respondWith(
    fetch(request)
      .then((response) => {
        if (response.ok && response.type === 'basic') {
          const copy = response.clone();
          caches.open(CACHE).then((cache) => cache.put(request, copy));
        }
        return response;
      })
      .catch(() => caches.match(request, { ignoreSearch: url.pathname === '/' || url.pathname.endsWith('.html') })
        .then((cached) => cached || (request.mode === 'navigate' ? caches.match('index.html') : undefined))
        .then((cached) => cached || new Response('offline', { status: 503, statusText: 'offline' }))));
});
