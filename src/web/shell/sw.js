// The app's service worker: keeps the app shell and its data in a cache so
// the app opens offline once it has been loaded.
//
// Every request for the app's own files goes to the network first, so an
// online app is always the served version; the answer is stored, and when
// the network fails the stored copy is used. Reads of the event store
// (GET /db/...) are kept the same way, so the event list shows the last
// dates it received. Live streams and writes are never intercepted.
'use strict';

const CACHE = 'asterism-app-1';
const SHELL = [
  './',
  'index.html',
  'app.css',
  'glue.js',
  'asterism.js',
  'asterism.wasm',
  'manifest.webmanifest',
  'icon.svg',
  'icon-192.png',
  'icon-512.png',
  'data/scene0.json',
  'data/scene1.json',
  'data/catalogue.bin',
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
  if (url.pathname.startsWith('/stream') || (request.headers.get('accept') || '').includes('text/event-stream')) return;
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
