// Runs the cases that intrinsics_harness.c (built with -DZI_EMIT) wrote, one per line, against
// the kernels of a linked WebAssembly module, and compares as the C harness does. The C
// library functions the module imports (the LLVM math intrinsics it calls) come from here:
// JavaScript's double-precision Math rounded to float, and exact fused multiply-adds.
//
//   node intrinsics_harness.cjs module.wasm cases.txt
'use strict';
const fs = require('fs');

const [file, casesFile] = process.argv.slice(2);
const F32 = 0, F64 = 1, I32 = 2;
const EXACT = 0, ZEROS = 1, ULP = 2, REL = 3;

// Exact a * b + c rounded once to a format of `bits` significand bits whose smallest
// exponent (of the last place) is `lowest`.
function decompose(x, double) {
  const view = new DataView(new ArrayBuffer(8));
  let sign, exponent, mantissa;
  if (double) {
    view.setFloat64(0, x);
    const bits = view.getBigUint64(0);
    sign = bits >> 63n ? -1n : 1n;
    const e = Number((bits >> 52n) & 0x7ffn);
    mantissa = bits & ((1n << 52n) - 1n);
    if (e) mantissa |= 1n << 52n;
    exponent = (e ? e : 1) - 1075;
  } else {
    view.setFloat32(0, x);
    const bits = view.getUint32(0);
    sign = bits >>> 31 ? -1n : 1n;
    const e = (bits >>> 23) & 0xff;
    mantissa = BigInt(bits & 0x7fffff);
    if (e) mantissa |= 1n << 23n;
    exponent = (e ? e : 1) - 150;
  }
  return [sign * mantissa, exponent];
}
function fusedMultiplyAdd(a, b, c, double) {
  const round = double ? (x) => x : Math.fround;
  if (!Number.isFinite(a) || !Number.isFinite(b) || !Number.isFinite(c) || a === 0 || b === 0)
    return round(a * b + c);
  const [ma, ea] = decompose(a, double), [mb, eb] = decompose(b, double), [mc, ec] = decompose(c, double);
  let n = ma * mb, e = ea + eb;
  let m = mc, f = ec;
  const lowest = Math.min(e, f);
  n <<= BigInt(e - lowest);
  m <<= BigInt(f - lowest);
  let sum = n + m;
  e = lowest;
  if (sum === 0n) return 0;
  const negative = sum < 0n;
  if (negative) sum = -sum;
  const bits = double ? 53 : 24, smallest = double ? -1074 : -149;
  const length = sum.toString(2).length;
  const last = Math.max(e + length - bits, smallest);
  if (last > e) {
    const shift = BigInt(last - e);
    let kept = sum >> shift;
    const rest = sum & ((1n << shift) - 1n), half = 1n << (shift - 1n);
    if (rest > half || (rest === half && (kept & 1n))) kept += 1n;
    sum = kept;
    e = last;
  }
  const value = Number(sum) * Math.pow(2, e);
  return round(negative ? -value : value);
}
function roundHalfAway(x) {
  const t = Math.trunc(x);
  return Math.abs(x - t) >= 0.5 ? t + Math.sign(x) : t;
}
const fmax = (a, b) => (Number.isNaN(a) ? b : Number.isNaN(b) ? a : Math.max(a, b));
const fmin = (a, b) => (Number.isNaN(a) ? b : Number.isNaN(b) ? a : Math.min(a, b));
const libm = {
  cos: Math.cos, sin: Math.sin, exp: Math.exp, exp2: (x) => Math.pow(2, x), log: Math.log,
  log2: Math.log2, log10: Math.log10, pow: Math.pow, round: roundHalfAway, fmax, fmin,
};
const env = {};
for (const [name, f] of Object.entries(libm)) {
  env[name] = f;
  env[name + 'f'] = (...args) => Math.fround(f(...args));
}
env.fma = (a, b, c) => fusedMultiplyAdd(a, b, c, true);
env.fmaf = (a, b, c) => fusedMultiplyAdd(a, b, c, false);
let instance;
env.memcpy = (d, s, n) => { new Uint8Array(instance.exports.memory.buffer).copyWithin(d, s, s + n); return d; };
env.memset = (d, v, n) => { new Uint8Array(instance.exports.memory.buffer).fill(v, d, d + n); return d; };

instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(file)), {env});
const exportsOf = instance.exports;
const base = (Number(exportsOf.__heap_base.value) + 255) & ~255;
const A = base, B = base + 256, C = base + 512, OUT = base + 768;

function ordered(view, offset, element) {
  if (element === F32) {
    const i = view.getInt32(offset, true);
    return BigInt(i < 0 ? -2147483648 - i : i);
  }
  const i = view.getBigInt64(offset, true);
  return i < 0n ? -(1n << 63n) - i : i;
}
function same(view, got, want, element, kind, tolerance, absolute) {
  const size = element === F64 ? 8 : 4;
  if (element === I32) return view.getInt32(got, true) === view.getInt32(want, true);
  const read = (o) => (element === F32 ? view.getFloat32(o, true) : view.getFloat64(o, true));
  const g = read(got), w = read(want);
  if (Number.isNaN(g) || Number.isNaN(w)) return Number.isNaN(g) && Number.isNaN(w);
  if (kind === ZEROS && g === 0 && w === 0) return true;
  if (kind === EXACT || kind === ZEROS || !Number.isFinite(g) || !Number.isFinite(w))
    return Object.is(g, w);
  const difference = Math.abs(g - w);
  if (difference <= absolute) return true;
  if (kind === REL) return difference <= tolerance * Math.abs(w);
  const a = ordered(view, got, element), b = ordered(view, want, element);
  void size;
  return (a > b ? a - b : b - a) <= BigInt(tolerance);
}

let checks = 0, mismatches = 0, absent = 0;
const failedKernels = new Set();
const perBuild = new Map();
for (const line of fs.readFileSync(casesFile, 'utf8').split('\n')) {
  if (!line) continue;
  const f = line.split(' ');
  const [prefix, name] = f;
  const isDouble = f[2] === '1';
  const element = +f[3], regions = [[+f[4], +f[5]], [+f[6], +f[7]]];
  const kind = +f[8], tolerance = +f[9], absolute = +f[10];
  const kernelName = `${prefix}_${name}`;
  if (!perBuild.has(prefix)) perBuild.set(prefix, 0);
  if (failedKernels.has(kernelName)) continue;
  const kernel = exportsOf[kernelName];
  if (!kernel) {
    if (isDouble) { ++absent; continue; }
    console.log(`MISSING ${kernelName}`);
    failedKernels.add(kernelName);
    ++mismatches;
    continue;
  }
  const memory = new Uint8Array(exportsOf.memory.buffer);
  memory.set(Buffer.from(f[11], 'hex'), A);
  memory.set(Buffer.from(f[12], 'hex'), B);
  memory.set(Buffer.from(f[13], 'hex'), C);
  const expected = OUT + 256;
  memory.set(Buffer.from(f[14], 'hex'), expected);
  memory.fill(0xa5, OUT, OUT + 256);
  kernel(OUT, A, B, C);
  const view = new DataView(exportsOf.memory.buffer);
  const size = element === F64 ? 8 : 4;
  for (const [offset, count] of regions)
    for (let l = 0; l < count && !failedKernels.has(kernelName); ++l) {
      ++checks;
      const at = offset + l * size;
      if (!same(view, OUT + at, expected + at, element, kind, tolerance, absolute)) {
        const read = (o) => (element === F32 ? view.getFloat32(o, true) : element === F64 ? view.getFloat64(o, true) : view.getInt32(o, true));
        console.log(`MISMATCH ${kernelName} value ${at}: got ${read(OUT + at)} expected ${read(expected + at)}`);
        failedKernels.add(kernelName);
        ++mismatches;
        perBuild.set(prefix, perBuild.get(prefix) + 1);
      }
    }
}
for (const [prefix, count] of perBuild) console.log(`${prefix}: ${count} mismatches`);
if (absent) console.log(`note: ${absent} double-precision cases not built (no double routines yet)`);
console.log(`zi-harness: ${perBuild.size} builds, ${checks} checks, ${mismatches} mismatches`);
process.exitCode = mismatches ? 1 : 0;
