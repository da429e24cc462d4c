// Runs the functions of the generated test module (make_test_object.cpp), linked into one
// WebAssembly module, for each build prefix given, and compares each result with the value
// computed here (the same cases as harness.c).
//
//   node [--experimental-wasm-memory64] harness.cjs module.wasm [--no-function-pointers] prefix...
//
// --no-function-pointers: the builds leave out apply and dispatch.
//
// Integers are computed with BigInt, single precision with Math.fround (exact for one
// operation on two floats); conversions from 64-bit integers round with integer arithmetic.
'use strict';
const fs = require('fs');

const [file, ...rest] = process.argv.slice(2);
const functionPointers = rest[0] !== '--no-function-pointers';
const prefixes = functionPointers ? rest : rest.slice(1);
const compiled = new WebAssembly.Module(fs.readFileSync(file));
let wasmExports;
const bytes = () => new Uint8Array(wasmExports.memory.buffer);
const view = () => new DataView(wasmExports.memory.buffer);

// Pointers are i64 (BigInt) in wasm64 and i32 numbers in wasm32.
let wasm64 = false;
const P = (address) => (wasm64 ? BigInt(address) : address);
const N = (value) => Number(value);

const imports = {
  env: {
    zt_host_add: (a, b) => (Math.imul(a, 3) + b) | 0,
    memcpy: (destination, source, size) => {
      const d = N(destination), s = N(source), n = N(size);
      bytes().copyWithin(d, s, s + n);
      return destination;
    },
  },
};
wasmExports = new WebAssembly.Instance(compiled, imports).exports;
wasm64 = typeof wasmExports.__heap_base.value === 'bigint';

let heap = N(wasmExports.__heap_base.value);
function allocate(size) {
  heap = (heap + 15) & ~15;
  const address = heap;
  heap += size;
  return address;
}

let variant = '';
let checks = 0, mismatches = 0;
const hex = (value) => '0x' + BigInt.asUintN(64, BigInt(value)).toString(16).padStart(16, '0');
function check(name, index, got, expected) {
  ++checks;
  if (BigInt(got) === BigInt(expected)) return;
  ++mismatches;
  console.log(`MISMATCH ${variant} ${name} case ${index}: got ${hex(got)} expected ${hex(expected)}`);
}
const scratch = new DataView(new ArrayBuffer(8));
const f64Bits = (x) => (scratch.setFloat64(0, x, true), scratch.getBigUint64(0, true));
const f32Bits = (x) => (scratch.setFloat32(0, x, true), scratch.getUint32(0, true));
const u32 = (x) => BigInt.asUintN(32, BigInt(x));
const i32 = (x) => BigInt.asIntN(32, BigInt(x));
const u64 = (x) => BigInt.asUintN(64, BigInt(x));
const i64 = (x) => BigInt.asIntN(64, BigInt(x));

// The integer expression of int_arith (bits 32) and i64_arith (bits 64, plus a*b).
function refInt(a, b, bits) {
  const s = (x) => BigInt.asIntN(bits, x), u = (x) => BigInt.asUintN(bits, x);
  a = BigInt(a);
  b = BigInt(b);
  const ua = u(a), ub = u(b);
  let r = u(ua * 7n + ub);
  r ^= u(a >> 3n);
  r = u(r - u(ub << 2n));
  r = u(r + u(a / b));
  r = u(r + u(a % b));
  r = u(r + (ua >> 5n));
  r = u(r + ua / ub);
  r = u(r - ua % ub);
  r = u(r + u(ua << (ub & BigInt(bits - 1))));
  r = u((r ^ u(~ub)) + u(-ua));
  r = u(r + u(a < b ? a : b));
  r = u(r + (ua < ub ? 1n : 2n));
  return bits === 64 ? u(r + ua * ub) : s(r);
}

// Round-to-nearest-even of a 64-bit integer to a float of `bits` significand bits.
function intToFloatBits(value, bits, exponentBias, fractionBits, signBit) {
  value = BigInt(value);
  if (value === 0n) return 0n;
  const sign = value < 0n ? signBit : 0n;
  let magnitude = value < 0n ? -value : value;
  let width = magnitude.toString(2).length;
  let shift = 0n;
  if (width > bits) {
    let drop = BigInt(width - bits);
    let kept = magnitude >> drop;
    const rest = magnitude & ((1n << drop) - 1n);
    const half = 1n << (drop - 1n);
    if (rest > half || (rest === half && (kept & 1n))) ++kept;
    if (kept >> BigInt(bits)) {
      kept >>= 1n;
      ++drop;
    }
    magnitude = kept;
    shift = drop;
  }
  const top = BigInt(magnitude.toString(2).length - 1);
  const exponent = top + shift + BigInt(exponentBias);
  return sign | (exponent << BigInt(fractionBits)) |
      ((magnitude & ((1n << top) - 1n)) << (BigInt(fractionBits) - top));
}

function classify(x) {
  const dense = [3, 14, 15, 92, 65, 35, 89, 79];
  if (x >= 0 && x < 8) return dense[x];
  return {100: 1000, 1000: 7, '-5': 55}[x] ?? -1;
}

function runVariant(p) {
  const f = (name) => {
    const fn = wasmExports[`${p}_${name}`];
    if (!fn) throw new Error(`missing export ${p}_${name}`);
    return fn;
  };
  const address = (name) => N(wasmExports[`${p}_${name}`].value);

  const pairs32 = [[7, 3], [-7, 3], [100, -9], [-100000, 7], [0x7fffffff, 2], [-0x80000000, 3],
                   [12345, 0x7fffffff], [-1, -1], [31, 17], [-559038737, 48879]];
  pairs32.forEach(([a, b], i) => check('int_arith', i, i32(f('int_arith')(a, b)), refInt(a, b, 32)));

  const pairs64 = [[7n, 3n], [-7n, 3n], [1n << 40n, -9n], [-1234567890123n, 77n],
                   [(1n << 63n) - 1n, 2n], [-(1n << 63n), 3n], [0x123456789abcdefn, 0x7654321n],
                   [-1n, -1n], [99999999999n, -3000000000n], [0x5555555555555555n, 35n]];
  pairs64.forEach(([a, b], i) => check('i64_arith', i, u64(f('i64_arith')(a, b)), refInt(a, b, 64)));

  [[1.5, 2.25], [-3.75, 0.125], [1e9, 3.0], [-0.1, 7.7], [123456.789, -0.001], [1e-300, 1e-10]]
      .forEach(([x, y], i) => {
        let r = x * y - x / y;
        r = r + x * 1.25;
        r = r - (-y);
        r = r + Math.trunc(x);
        check('f64_arith', i, f64Bits(f('f64_arith')(x, y)), f64Bits(r));
      });

  const fr = Math.fround;
  const pairsF32 = [[1.5, 2.25], [-3.75, 0.125], [1e10, 3.0], [-0.1, 7.7], [3.14159, -2.71828]];
  const counts = [3, -17, 123456789, -2147483648, 16777217];
  pairsF32.forEach(([x0, y0], i) => {
    const x = fr(x0), y = fr(y0), n = counts[i];
    let r = fr(fr(x * y) + fr(n));
    r = fr(r - fr(x / y));
    r = fr(r + fr(n >>> 0));
    r = fr(r + fr(x * 0.1));
    check('f32_arith', i, f32Bits(f('f32_arith')(x, y, n)), f32Bits(r));
  });

  {
    let s = -7;
    s += 0.5;
    s += Number(123456789012n);
    s += 2.75;
    s += 1000;
    s += -1e-3;
    s += -98765;
    s += 42 * 3.0;
    s += -0.25;
    s += -4000000000 * 0.5;
    check('mixed_args', 0,
          f64Bits(f('mixed_args')(-7, 0.5, 123456789012n, 2.75, 1000, -1e-3, -98765n, 42, -0.25,
                                  -4000000000n)),
          f64Bits(s));
  }

  {
    const values = [3, -4, 100000, -65536, 46341, 7, 0, -1, 2147483647];
    const array = allocate(4 * values.length);
    values.forEach((v, i) => view().setInt32(array + 4 * i, v, true));
    const expected = values.reduce((sum, v) => sum + BigInt(v) * BigInt(v), 0n);
    check('sum_squares', 0, f('sum_squares')(P(array), values.length), expected);
    check('sum_squares', 1, f('sum_squares')(P(array), 0), 0n);
  }

  [[48, 18, 6], [17, 5, 1], [0, 9, 9], [9, 0, 9], [4000000000, 3000000000, 1000000000],
   [2147483648, 65536, 65536]]
      .forEach(([a, b, g], i) => check('gcd', i, u32(f('gcd')(a | 0, b | 0)), g));

  [0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 100, 1000, -5, 99, 1001]
      .forEach((x, i) => check('classify', i, f('classify')(x), classify(x)));

  [0, 1, -3, 1000, 65537, -2147483647].forEach((x, i) => {
    const ux = u32(x);
    const helper = (a, b) => u32(a * a - b);
    const host = u32(Math.imul(x, 3) + 11);
    const expected = u32(helper(ux, 3n) + helper(u32(ux + 1n), ux) + u32(refInt(x, 5, 32)) + host);
    check('call_chain', i, u32(f('call_chain')(x)), expected);
  });

  // The table's entries are the functions' indices in the indirect function table.
  if (functionPointers) {
    const ops = address('ops');
    const entry = (index) => wasm64 ? view().getBigUint64(ops + 8 * index, true)
                                    : view().getUint32(ops + 4 * index, true);
    for (let i = 0; i < 3; ++i) {
      const x = 11 * i - 13;
      check('apply', i, u32(f('apply')(entry(0), x)), u32(2 * x + 1));
    }
    for (let i = 0; i < 3; ++i)
      for (let j = 0; j < 3; ++j) {
        const x = BigInt(1000 * j - 999);
        const expected = i === 0 ? u32(x + x) : i === 1 ? u32(x * x) : u32(-x - 7n);
        check('dispatch', i * 3 + j, u32(f('dispatch')(i, Number(x))), expected);
      }
  }

  for (let i = -3; i < 20; ++i) {
    const value = Number(1000003n * BigInt((i & 15) + 1) % 65521n) - 30000;
    check('table_lookup', i, u32(f('table_lookup')(i)), u32(value * 3 + i));
  }

  {
    let expected = 100n;
    [1n, -50n, 1n << 40n, 7n].forEach((step, i) => {
      expected += step;
      check('bump', i, f('bump')(step), expected);
    });
    check('counter', 0, view().getBigInt64(address('counter'), true), expected);
  }

  {
    let expected = 5;
    [3, -10, 1000].forEach((step, i) => {
      check('atomic_bump', i, f('atomic_bump')(step), expected);
      expected += step;
    });
    check('atomic_bump', 3, f('atomic_bump')(0), expected);
  }

  {
    const text = 'zelto runs here';
    const at = N(f('greeting')());
    let got = '';
    for (let i = at; bytes()[i] !== 0 && got.length <= text.length; ++i)
      got += String.fromCharCode(bytes()[i]);
    check('greeting', 0, got === text ? 0 : 1, 0);
  }

  {
    const table = [1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144];
    for (let i = -2; i < 10; ++i) check('byte_at', i, f('byte_at')(i), table[i + 2]);
  }

  {
    const a = [1.5, -2.25, 3.0, 1e-3].map(fr), b = [-0.5, 4.0, 0.1, 8e5].map(fr);
    const pa = allocate(16), pb = allocate(16), out = allocate(16);
    for (let i = 0; i < 4; ++i) {
      view().setFloat32(pa + 4 * i, a[i], true);
      view().setFloat32(pb + 4 * i, b[i], true);
    }
    const r = a.map((x, i) => fr(fr(x * b[i]) + x));
    const expected = [r[3], fr(a[1] - b[2]), b[1], r[0]];
    f('vec_f32')(P(out), P(pa), P(pb));
    for (let i = 0; i < 4; ++i)
      check('vec_f32', i, f32Bits(view().getFloat32(out + 4 * i, true)), f32Bits(expected[i]));
  }

  {
    const a = [1, -20, 300000, 2147483647], b = [5, 6, -7, -2147483648];
    const pa = allocate(16), pb = allocate(16);
    a.forEach((v, i) => view().setInt32(pa + 4 * i, v, true));
    b.forEach((v, i) => view().setInt32(pb + 4 * i, v, true));
    let expected = 0n;
    for (let i = 0; i < 4; ++i) {
      const x = i32(u32(BigInt(a[i]) + BigInt(b[i])) ^ u32(BigInt(a[i]) * 3n));
      const m = x > BigInt(b[i]) ? x : BigInt(b[i]);
      expected = u32(expected + m * BigInt(i + 1));
    }
    check('vec_i32', 0, u32(f('vec_i32')(P(pa), P(pb))), expected);
  }

  {
    const a = [1.75, -1e-7];
    const pa = allocate(16), out = allocate(16);
    a.forEach((v, i) => view().setFloat64(pa + 8 * i, v, true));
    f('vec_f64')(P(out), P(pa));
    a.forEach((v, i) =>
      check('vec_f64', i, f64Bits(view().getFloat64(out + 8 * i, true)), f64Bits(v * v - v)));
  }

  {
    const a = [1, -2, 300, -32768, 32767, 1000, -1000, 255];
    const b = [7, 7, 7, -1, 1, 1000, 999, -256];
    const pa = allocate(16), pb = allocate(16), out = allocate(16);
    a.forEach((v, i) => view().setInt16(pa + 2 * i, v, true));
    b.forEach((v, i) => view().setInt16(pb + 2 * i, v, true));
    f('vec_i16')(P(out), P(pa), P(pb));
    for (let i = 0; i < 8; ++i) {
      const sum = (a[i] + b[i]) & 0xffff;
      const product = Number((BigInt(sum) * BigInt(a[i] & 0xffff)) & 0xffffn);
      check('vec_i16', i, view().getUint16(out + 2 * i, true), product >> 1);
    }
  }

  {
    const source = allocate(80), destination = allocate(80);
    for (let i = 0; i < 80; ++i) bytes()[source + i] = (i * 37 + 11) & 0xff;
    [0, 1, 7, 16, 33, 70].forEach((size, c) => {
      const expected = new Uint8Array(80).fill(0xa5);
      for (let i = 0; i < size; ++i) expected[3 + i] = bytes()[source + 1 + i];
      bytes().fill(0xa5, destination, destination + 80);
      f('copy')(P(destination + 3), P(source + 1), size);
      let first = -1;
      for (let i = 0; i < 80 && first < 0; ++i)
        if (bytes()[destination + i] !== expected[i]) first = i;
      check('copy', c, first, -1);
    });
  }

  {
    const source = allocate(40), destination = allocate(48);
    const words = [];
    for (let i = 0; i < 5; ++i) {
      words.push(u64(0x0123456789abcdefn * BigInt(i + 3)));
      view().setBigUint64(source + 8 * i, words[i], true);
    }
    view().setBigUint64(destination + 40, 42n, true);
    f('copy_block')(P(destination), P(source));
    for (let i = 0; i < 5; ++i)
      check('copy_block', i, view().getBigUint64(destination + 8 * i, true), words[i]);
    check('copy_block', 5, view().getBigUint64(destination + 40, true), 42n);
  }

  [[1, 2], [2, 1], [3, 3], [0, -0], [NaN, 1], [1, NaN], [NaN, NaN], [-Infinity, Infinity],
   [Infinity, Infinity]]
      .forEach(([x, y], i) => {
        const bits = (x < y) | (!(x >= y) << 1) | ((x === y) << 2) | ((x !== y) << 3) |
                     ((x >= y) << 4) | (!(x <= y) << 5) | ((x <= y) << 6) | (!(x < y) << 7);
        check('fcmp_bits', i, f('fcmp_bits')(x, y), bits);
      });

  [0.5, -1.5, 1e15 + 0.75, -9.2e18, 123456789012.9, -0, 4503599627370497.0]
      .forEach((x, i) => check('to_i64', i, u64(f('to_i64')(x)), u64(BigInt(Math.trunc(x)))));

  [0n, 1n, (1n << 53n) + 1n, (1n << 53n) + 3n, 1n << 63n, (1n << 64n) - 1n, 0x8000000000000401n,
   0x8000000000000c01n, 0x7fffffffffffffffn, 123456789n]
      .forEach((v, i) => check('from_u64', i, f64Bits(f('from_u64')(i64(v))),
                               intToFloatBits(v, 53, 1023, 52, 0n)));

  [0n, -1n, 16777217n, -16777219n, -(1n << 63n), (1n << 63n) - 1n, 0x20000020000001n,
   -0x7fffff7fffffffffn, 0x1000001n, 987654321n]
      .forEach((v, i) => check('from_i64_f32', i, f32Bits(f('from_i64_f32')(v)),
                               intToFloatBits(v, 24, 127, 23, 0x80000000n)));

  {
    // struct point { i32 id; f64 x; f32 y; }: 24 bytes, x at 8, y at 16.
    const points = [[3, 1.5, 2.0], [-10, -0.25, 8.5], [7, 1e6, fr(1e-3)]];
    const base = allocate(24 * points.length);
    let expected = 0;
    points.forEach(([id, x, y], i) => {
      view().setInt32(base + 24 * i, id, true);
      view().setFloat64(base + 24 * i + 8, x, true);
      view().setFloat32(base + 24 * i + 16, y, true);
      expected = expected + (x * y + id);
    });
    check('sum_points', 0, f64Bits(f('sum_points')(P(base), points.length)), f64Bits(expected));
    check('point_size', 0, f('point_size')(), 24n);
  }
}

for (const p of prefixes) {
  variant = p;
  const checksBefore = checks, before = mismatches;
  try {
    runVariant(p);
  } catch (error) {
    ++mismatches;
    console.log(`ERROR ${p}: ${error.stack}`);
  }
  console.log(`${p}: ${checks - checksBefore} checks, ${mismatches - before} mismatches`);
}
console.log(`zt-harness: ${prefixes.length} builds, ${checks} checks, ${mismatches} mismatches`);
process.exitCode = mismatches ? 1 : 0;
