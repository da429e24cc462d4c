// Runs every instance of a WebAssembly module of emulated operations (zt_run_case,
// emulated_case_module.h) on each of its input blocks and writes the output records; the
// same file formats as emulated_harness.c:
//
//   node emulated_harness.cjs module.wasm INPUTS OUTPUTS
//
// The module imports the C runtime's routines that LLVM calls where WebAssembly has no
// instruction; they are given here, computed exactly (fused multiply-add, half to float,
// 128-bit multiply).
'use strict';
const fs = require('fs');

const [wasmFile, inputFile, outputFile] = process.argv.slice(2);
const compiled = new WebAssembly.Module(fs.readFileSync(wasmFile));
let memory;
const bytes = () => new Uint8Array(memory.buffer);
const view = () => new DataView(memory.buffer);

// x = m * 2^e exactly, for a finite double.
function decompose(x) {
  const scratch = new DataView(new ArrayBuffer(8));
  scratch.setFloat64(0, x);
  const bits = scratch.getBigUint64(0);
  const negative = (bits >> 63n) === 1n;
  const biased = Number((bits >> 52n) & 0x7ffn);
  const fraction = bits & ((1n << 52n) - 1n);
  const m = biased === 0 ? fraction : fraction | (1n << 52n);
  return {negative, m, e: (biased === 0 ? 1 : biased) - 1075};
}

// 2^e for exponents whose power alone would overflow or underflow.
const pow2 = (e) => (e > 900 ? 2 ** 900 * 2 ** (e - 900)
                             : e < -900 ? 2 ** -900 * 2 ** (e + 900) : 2 ** e);

// a * b + c rounded once to `precision` bits with the smallest exponent minExponent.
function fusedMultiplyAdd(a, b, c, precision, minExponent) {
  if (!Number.isFinite(a) || !Number.isFinite(b) || !Number.isFinite(c))
    return a * b + c; // infinities and NaNs: no rounding happens
  const x = decompose(a), y = decompose(b), z = decompose(c);
  const productNegative = x.negative !== y.negative;
  let pm = x.m * y.m, pe = x.e + y.e;
  let cm = z.m, ce = z.e;
  if (pm === 0n && cm === 0n)
    return productNegative && z.negative ? -0 : 0;
  const low = Math.min(pm === 0n ? ce : pe, cm === 0n ? pe : ce);
  let sum = (productNegative ? -pm : pm) * (1n << BigInt(pe - low)) +
            (z.negative ? -cm : cm) * (1n << BigInt(ce - low));
  if (sum === 0n)
    return 0; // exact cancellation rounds to +0
  const negative = sum < 0n;
  if (negative) sum = -sum;
  const top = low + sum.toString(2).length - 1;
  const lsb = Math.max(top - (precision - 1), minExponent);
  let m = sum, e = low;
  if (lsb > low) {
    const shift = BigInt(lsb - low);
    m = sum >> shift;
    const rest = sum - (m << shift), half = 1n << (shift - 1n);
    if (rest > half || (rest === half && (m & 1n) === 1n)) m += 1n;
    e = lsb;
  }
  const magnitude = Number(m) * pow2(e);
  return negative ? -magnitude : magnitude;
}

function halfToFloat(h) {
  h &= 0xffff;
  const sign = h & 0x8000 ? -1 : 1, exponent = (h >> 10) & 31, fraction = h & 1023;
  if (exponent === 31) return fraction ? NaN : sign * Infinity;
  if (exponent === 0) return sign * fraction * 2 ** -24;
  return sign * (1024 + fraction) * 2 ** (exponent - 25);
}

const runtime = {
  fmaf: (a, b, c) => Math.fround(fusedMultiplyAdd(a, b, c, 24, -149)),
  fma: (a, b, c) => fusedMultiplyAdd(a, b, c, 53, -1074),
  __extendhfsf2: halfToFloat,
  // (result pointer, a low, a high, b low, b high): the low 128 bits of the product.
  __multi3: (result, aLow, aHigh, bLow, bHigh) => {
    const u = (v) => BigInt.asUintN(64, v);
    const a = (u(aHigh) << 64n) | u(aLow), b = (u(bHigh) << 64n) | u(bLow);
    const product = BigInt.asUintN(128, a * b);
    view().setBigUint64(result, BigInt.asUintN(64, product), true);
    view().setBigUint64(result + 8, product >> 64n, true);
  },
  memcpy: (d, s, n) => (bytes().copyWithin(d, s, s + n), d),
  memmove: (d, s, n) => (bytes().copyWithin(d, s, s + n), d),
  memset: (d, v, n) => (bytes().fill(v & 255, d, d + n), d),
};
const missing = WebAssembly.Module.imports(compiled).filter(
    (entry) => entry.kind === 'function' && !(entry.name in runtime));
if (missing.length) {
  console.log('the module imports routines the harness lacks: ' +
              missing.map((entry) => entry.name).join(', '));
  process.exit(1);
}
const instance = new WebAssembly.Instance(compiled, {env: runtime});
const wasmExports = instance.exports;
memory = wasmExports.memory;

const input = fs.readFileSync(inputFile);
const header = new DataView(input.buffer, input.byteOffset, input.byteLength);
if (header.getUint32(0, true) !== 0x4d45545a) {
  console.log(inputFile + ' is not an input file');
  process.exit(1);
}
const instances = header.getUint32(4, true), sets = header.getUint32(8, true);
const blockCount = header.getUint32(12, true);
const blockBytes = 640, recordBytes = 64;
const classesAt = 16, blocksAt = 16 + 4 * instances;

// Blocks, then records, from the heap base on, 64-byte aligned.
const align = (address) => (address + 63) & ~63;
const blocks = align(wasmExports.__heap_base.value);
const records = align(blocks + blockCount * blockBytes);
const end = records + instances * sets * recordBytes;
if (end > memory.buffer.byteLength)
  memory.grow(Math.ceil((end - memory.buffer.byteLength) / 65536));
bytes().set(input.subarray(blocksAt, blocksAt + blockCount * blockBytes), blocks);
bytes().fill(0, records, end);

const run = wasmExports.zt_run_case;
for (let i = 0; i < instances; ++i) {
  const inputClass = header.getUint32(classesAt + 4 * i, true);
  for (let set = 0; set < sets; ++set)
    run(i, blocks + (inputClass * sets + set) * blockBytes,
        records + (i * sets + set) * recordBytes);
}
fs.writeFileSync(outputFile, bytes().subarray(records, end));
console.log(`ran ${instances} instances on ${sets} input sets`);
