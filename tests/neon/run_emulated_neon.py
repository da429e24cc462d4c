#!/usr/bin/env python3
"""Runs the Arm Neon rows of the emulated-operation table against the ACLE intrinsics.

  run_emulated_neon.py --maker PATH --work DIR --llvm-bin DIR --clang PATH
                       [--linker tools|zelto --library PATH] [--full]

The cases (emulated_neon_cases.py) are the rows at chosen immediates with the intrinsics
they stand for. For each build (a platform and AArch64 CPU code at an optimisation level) the
maker (zelto_make_neon_object) builds a module through the library's C interface that calls
every case's row by name with its immediate; the harness of the wrapper test (neon_harness.c,
with a table generated here) calls the intrinsic with the same immediate on the same inputs
under qemu-aarch64 and compares the results bit for bit, on its generated inputs and on each
case's fixed ones. In two more builds the rows get the fixed inputs as constant arguments
and go through the level-2 pipeline: what folds must hold no undef or poison and everything
must still equal the intrinsic's result. The objects for CPU code 9 must disassemble for an
Armv8.0 CPU (no rdm, fullfp16 or dotprod instruction). Last, every case asked for in modules
bound to targets other than AArch64 must give null and emit nothing. The rows lowered to IR
floating-point arithmetic may give any NaN where the intrinsic gives a NaN (LLVM leaves NaN
signs and payloads open); every other result must match bit for bit.

Exit status 0 when everything passed, 1 on a failure, 77 when qemu-aarch64 or the AArch64 C
library is missing (CTest's skip code).
"""
import concurrent.futures
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "targets"))
import emulated_neon_cases  # noqa: E402
import run_neon  # noqa: E402  (the harness's generated half, the CPU codes' features)
import run_target  # noqa: E402  (the process, linker and driver helpers)

TRIPLE = "aarch64-linux-gnu"
EMULATOR = ["qemu-aarch64", "-cpu", "max"]
# The references use every extension the rows stand for.
CFLAGS = ["-march=armv8.2-a+fp16+dotprod"]
# (platform, CPU code, level): 9 lacks rdm, fullfp16 and dotprod, 11 and 12 have them.
BUILDS = [(13, 9, 2), (13, 11, 2), (13, 12, 2), (9, 9, 0), (9, 11, 1), (13, 12, 3)]
CONSTANT_BUILDS = [(13, 9, 2), (13, 11, 2)]
# qemu runs every extension: the code for CPU code 9 is also disassembled for an Armv8.0 CPU,
# which shows an instruction it lacks as <unknown>.
ARMV80_CPU = "cortex-a53"
# (platform, CPU code) of modules whose target is not AArch64: x64, i386, ARMv7, Thumb-2
# and wasm32.
OTHER_TARGETS = [(2, 4), (2, 1), (13, 8), (13, 10), (7, 7)]


class EmulatedNeonRunner(run_neon.NeonRunner):
    def maker(self, platform, cpu, opt, name, extra):
        command = [self.options.maker, "--platform", str(platform), "--cpu", str(cpu), "--opt",
                   str(opt), "--prefix", name]
        lacks = run_neon.CPU_LACKS.get(cpu, set())
        if lacks:
            command += ["--without-features", ",".join(sorted(lacks))]
        return self.run(command + extra + ["cases.tsv"])

    def build(self, build):
        name, (platform, cpu, opt), constant = build
        output = os.path.join(self.work, name + ".o")
        extra = ["--output", output] + (["--constant-inputs", "inputs.txt"] if constant else [])
        print(self.maker(platform, cpu, opt, name, extra).stdout, end="")
        if cpu == 9:
            self.check_armv80(output)
        return output

    def check_armv80(self, obj):
        listing = self.run([self.tool("llvm-objdump"), "-d", "--no-show-raw-insn",
                            "--mcpu=" + ARMV80_CPU, obj]).stdout
        unknown = [line for line in listing.splitlines() if "<unknown>" in line]
        if unknown:
            function = ""
            for line in listing.splitlines():
                if line.endswith(">:"):
                    function = line
                if "<unknown>" in line:
                    break
            raise run_target.Failure("%s: %d instructions an Armv8.0 CPU lacks, the first in %s" % (
                os.path.basename(obj), len(unknown), function))

    def expect_null(self, target):
        platform, cpu = target
        result = self.maker(platform, cpu, 0, "p%dc%d" % target, ["--expect-null"])
        print(result.stdout, end="")

    def main(self):
        if not shutil.which(EMULATOR[0]):
            print("SKIPPED: %s is not installed" % EMULATOR[0])
            return run_target.SKIP
        if not os.path.isdir("/usr/" + TRIPLE):
            print("SKIPPED: no C library for %s" % TRIPLE)
            return run_target.SKIP
        self.enter_fresh_work_directory()
        started = time.monotonic()
        try:
            cases = emulated_neon_cases.cases()
            emulated_neon_cases.write_table("cases.tsv", cases)
            emulated_neon_cases.write_inputs("inputs.txt", cases)
            builds = [("p%dc%do%d" % b, b, False) for b in BUILDS]
            builds += [("p%dc%do%dk" % b, b, True) for b in CONSTANT_BUILDS]
            with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                objects = list(pool.map(self.build, builds))
                list(pool.map(self.expect_null, OTHER_TARGETS))

            entries = []
            for name, (_, cpu, _), constant in builds:
                members = run_neon.selected(cases, cpu)
                if constant:
                    tests = [(c, "%s_%s_%d" % (name, c.name, k), block)
                             for c in members for k, block in enumerate(c.inputs)]
                else:
                    tests = [(c, "%s_%s" % (name, c.name), block)
                             for c in members for block in [None] + c.inputs]
                entries.append((name, tests))
            self.run_harness_table(TRIPLE, CFLAGS, EMULATOR,
                                   run_neon.harness_source(cases, entries), objects)
            rows = {c.row for c in cases}
            print("%d cases of %d rows" % (len(cases), len(rows)))
        except run_target.Failure as failure:
            print("FAILED: %s" % failure)
            return 1
        print("passed in %.1fs" % (time.monotonic() - started))
        return 0


def main():
    return EmulatedNeonRunner(run_neon.parse_options(__doc__.splitlines()[0])).main()


if __name__ == "__main__":
    sys.exit(main())
