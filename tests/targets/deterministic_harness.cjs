// Prints what the deterministic-mode test module (make_deterministic_object.cpp) computes,
// linked into one WebAssembly module, for each build prefix given, in the lines of
// deterministic_harness.c.
//
//   node deterministic_harness.cjs module.wasm prefix...
'use strict';
const fs = require('fs');

const [file, ...prefixes] = process.argv.slice(2);
const values = 21 * 64;
const instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(file)), {});
const wasm = instance.exports;
const base = (Number(wasm.__heap_base.value) + 15) & ~15;
const needed = base + values * 8;
if (wasm.memory.buffer.byteLength < needed)
  wasm.memory.grow(Math.ceil((needed - wasm.memory.buffer.byteLength) / 65536));

for (const prefix of prefixes)
  for (const form of ['folded', 'scalar', 'vector'])
    for (const [precision, size] of [['f', 4], ['d', 8]]) {
      wasm[`${prefix}_${form}_${precision}`](base);
      const bytes = new Uint8Array(wasm.memory.buffer, base, values * size);
      console.log(`${prefix} ${precision} ${form} ${Buffer.from(bytes).toString('hex')}`);
    }
console.log(`zt-harness: ${prefixes.length} builds`);
