// Runs the memory module's functions (memory_module.cpp), linked into one WebAssembly module,
// for each build prefix given, with the cases of memory_harness.c: every outcome is compared
// with the same operation done here on the module's memory.
//
//   node memory_harness.cjs module.wasm prefix...
'use strict';
const fs = require('fs');
const path = require('path');

const [file, ...prefixes] = process.argv.slice(2);
const lengthsText = fs.readFileSync(path.join(__dirname, 'memory_lengths.h'), 'utf8');
const constantLengths = [...lengthsText.matchAll(/X\(P, (\d+)\)/g)].map((m) => Number(m[1]));

let wasmExports;
const bytes = () => new Uint8Array(wasmExports.memory.buffer);
// What LLVM leaves to the C library on this platform.
const imports = {
  env: {
    memcpy: (d, s, n) => (bytes().copyWithin(d, s, s + n), d),
    memmove: (d, s, n) => (bytes().copyWithin(d, s, s + n), d),
    memset: (d, v, n) => (bytes().fill(v & 255, d, d + n), d),
  },
};
wasmExports = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(file)), imports)
  .exports;

const guard = 64;
const region = 4 * (4099 + guard) + 1024;
const base = (Number(wasmExports.__heap_base.value) + 15) & ~15;
if (wasmExports.memory.buffer.byteLength < base + 2 * region)
  wasmExports.memory.grow(Math.ceil((base + 2 * region) / 65536));
const work = base, scratch = base + region;

let state = 1;
const randomByte = () => ((state = (Math.imul(state, 1103515245) + 12345) >>> 0), (state >>> 23) & 255);
let checks = 0, failures = 0;
function report(variant, what, n, detail) {
  if (++failures <= 20) console.log(`MISMATCH ${variant} ${what} length ${n} (${detail})`);
}
function same(size) {
  const m = bytes();
  for (let i = 0; i < size; ++i) if (m[work + i] !== m[scratch + i]) return false;
  return true;
}

function checkCopy(variant, what, call, n) {
  for (const skew of [0, 1]) {
    const m = bytes(), size = n + 2 * guard, source = scratch + size + 16;
    m.fill(0xa5, work, work + size);
    m.fill(0xa5, scratch, scratch + size);
    for (let i = 0; i < n + 3; ++i) m[source + i] = randomByte();
    call(work + guard + skew, source + 3 * skew);
    bytes().copyWithin(scratch + guard + skew, source + 3 * skew, source + 3 * skew + n);
    ++checks;
    if (!same(size)) report(variant, what, n, skew);
  }
}

function checkMove(variant, what, call, n) {
  for (const delta of [-n, -33, -32, -31, -17, -16, -15, -1, 0, 1, 15, 16, 17, 31, 32, 33, n]) {
    const from = guard + 33 + n, size = from + 2 * n + 33 + guard, m = bytes();
    for (let i = 0; i < size; ++i) m[scratch + i] = m[work + i] = randomByte();
    call(work + from + delta, work + from);
    bytes().copyWithin(scratch + from + delta, scratch + from, scratch + from + n);
    ++checks;
    if (!same(size)) report(variant, what, n, delta);
  }
}

function checkSet(variant, what, call, n) {
  for (const value of [0x00, 0x80, 0xff, 0x5c]) {
    const m = bytes(), size = n + 2 * guard;
    m.fill(0xa5, work, work + size);
    m.fill(0xa5, scratch, scratch + size);
    call(work + guard, value);
    bytes().fill(value, scratch + guard, scratch + guard + n);
    ++checks;
    if (!same(size)) report(variant, what, n, value);
  }
}

function reference(a, b, n) {
  const m = bytes();
  for (let i = 0; i < n; ++i) if (m[a + i] !== m[b + i]) return m[a + i] < m[b + i] ? -1 : 1;
  return 0;
}

function checkCompare(variant, what, call, n) {
  const a = work, b = scratch, m = bytes();
  for (let i = 0; i <= n; ++i) m[a + i] = randomByte();
  m.copyWithin(b, a, a + n);
  m[b + n] = (m[a + n] + 1) & 255;
  const pairs = [[0x58, 0x59], [0x80, 0x01], [0xff, 0x7f], [0x80, 0x81]];
  const cases = [[-1, 0, 0]];
  for (const place of [0, 1, 15, 16, 17, 31, 32, 33, n >> 1, n - 1])
    if (place >= 0 && place < n)
      for (const [x, y] of pairs) cases.push([place, x, y], [place, y, x]);
  for (const [place, x, y] of cases) {
    const keepA = m[a + place], keepB = m[b + place];
    if (place >= 0) (m[a + place] = x), (m[b + place] = y);
    ++checks;
    if (call(a, b) !== reference(a, b, n)) report(variant, what, n, place);
    if (place >= 0) (m[a + place] = keepA), (m[b + place] = keepB);
  }
}

for (const p of prefixes) {
  const f = (name) => wasmExports[`${p}_${name}`];
  const lengths = [...Array(132).keys(), 255, 256, 257, 1023, 1024, 1025, 4099];
  for (const n of lengths) {
    const big = BigInt(n);
    checkCopy(p, 'memcpy', (d, s) => f('copy')(d, s, big), n);
    checkCopy(p, 'memcpy i32', (d, s) => f('copy32')(d, s, n), n);
    checkMove(p, 'memmove', (d, s) => f('move')(d, s, big), n);
    checkSet(p, 'memset', (d, v) => f('set')(d, v, big), n);
    checkCompare(p, 'memcmp', (a, b) => f('cmp')(a, b, big), n);
  }
  for (const n of constantLengths) {
    checkCopy(p, 'constant memcpy', f(`copy_${n}`), n);
    checkMove(p, 'constant memmove', f(`move_${n}`), n);
    checkSet(p, 'constant memset', f(`set_${n}`), n);
    checkCompare(p, 'constant memcmp', f(`cmp_${n}`), n);
  }
}
console.log(`zt-harness: ${checks} checks, ${failures} mismatches`);
process.exitCode = failures === 0 ? 0 : 1;
