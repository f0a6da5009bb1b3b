// A tiny PNG encoder for the gateway's image answers: the product's diamond
// mark on the page background, at any size. Node's zlib does the deflate.
import { deflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** One PNG chunk: length, type, data and CRC. */
export function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

const BACKGROUND = [0x17, 0x13, 0x0e];
const OUTLINE = [0xe0, 0xa2, 0x3c];
const DOT = [0xc2, 0x60, 0x3b];

/** An RGB PNG of `width` x `height` pixels showing the diamond mark. */
export function renderPng(width, height) {
  const size = Math.min(width, height);
  const cx = width / 2;
  const cy = height / 2;
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3); // filter byte 0, then RGB
    for (let x = 0; x < width; x++) {
      const reach = Math.abs(x + 0.5 - cx) + Math.abs(y + 0.5 - cy);
      const dot = Math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= size * 0.1;
      const edge = Math.abs(reach - size * 0.375) <= size * 0.04;
      row.set(dot ? DOT : edge ? OUTLINE : BACKGROUND, 1 + x * 3);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
