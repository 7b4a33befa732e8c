// Writes the app's PNG icons (for home screens that take no SVG) from the
// same motif as icon.svg, drawn here directly: a night-sky tile with a small
// constellation. Generated at build time; nothing to edit in the output.
//
//   node make_icons.mjs OUTDIR
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { deflateSync } from 'node:zlib';

const stars = [[150, 120, 30], [345, 150, 26], [205, 215, 20], [256, 250, 22], [307, 270, 20], [170, 330, 24], [362, 365, 32]];
const lines = [[0, 2], [2, 3], [3, 4], [4, 6], [2, 5], [4, 1]];

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; ++k) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function segmentDistance(px, py, ax, ay, bx, by) {
  const dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - ax - t * dx, py - ay - t * dy);
}

// Colour of the 512-unit design at (x, y), as [r, g, b, a] in 0..1.
function shade(x, y) {
  const r = 112, inside = (() => {
    const cx = Math.min(Math.max(x, r), 512 - r), cy = Math.min(Math.max(y, r), 512 - r);
    return Math.hypot(x - cx, y - cy) <= r;
  })();
  if (!inside) return [0, 0, 0, 0];
  const g = Math.min(1, Math.hypot(x - 256, y - 180) / 384);
  let c = [0x13 + (0x04 - 0x13) * g, 0x21 + (0x06 - 0x21) * g, 0x4d + (0x0c - 0x4d) * g].map((v) => v / 255);
  for (const [a, b] of lines) {
    if (segmentDistance(x, y, stars[a][0], stars[a][1], stars[b][0], stars[b][1]) <= 3) {
      c = c.map((v, i) => v + ([0x8f, 0xb4, 0xff][i] / 255 - v) * 0.55);
    }
  }
  for (const [sx, sy, sr] of stars) {
    const d = Math.hypot(x - sx, y - sy) / sr;
    if (d < 1) {
      const k = d < 0.35 ? 1 : 1 - (d - 0.35) / 0.65;
      c = c.map((v) => v + (1 - v) * k);
    }
  }
  return [...c, 1];
}

function png(size) {
  const ss = 3;  // supersampling per axis
  const rows = [];
  for (let y = 0; y < size; ++y) {
    const row = Buffer.alloc(1 + size * 4);
    for (let x = 0; x < size; ++x) {
      const acc = [0, 0, 0, 0];
      for (let j = 0; j < ss; ++j)
        for (let i = 0; i < ss; ++i) {
          const s = shade(((x + (i + 0.5) / ss) * 512) / size, ((y + (j + 0.5) / ss) * 512) / size);
          for (let k = 0; k < 3; ++k) acc[k] += s[k] * s[3];
          acc[3] += s[3];
        }
      const a = acc[3] / (ss * ss);
      for (let k = 0; k < 3; ++k) row[1 + x * 4 + k] = Math.round(acc[3] > 0 ? (acc[k] / acc[3]) * 255 : 0);
      row[1 + x * 4 + 3] = Math.round(a * 255);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;  // bit depth
  header[9] = 6;  // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows), { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const outDir = process.argv[2];
if (!outDir) {
  console.error('make_icons.mjs: usage: node make_icons.mjs OUTDIR');
  process.exit(2);
}
for (const size of [192, 512]) writeFileSync(path.join(outDir, `icon-${size}.png`), png(size));
