#!/usr/bin/env python3
"""Deterministic floating point (mode 2) across targets: the module of
make_deterministic_object.cpp is built for x86-64, AArch64 and wasm32 at each precision and run
natively, under qemu-user and in Node.js (deterministic_harness.c, deterministic_harness.cjs).
On every target the results computed at run time, one value and four values at a time, must
be the bits of the constants the pipeline folded; and each precision must compute the same
bits on every target (NaNs of any payload count as one value). The processes, links and
emulators are run_target.py's.

  run_determinism.py --target NAME --generator PATH --work DIR --llvm-bin DIR --clang PATH
                     [--linker tools|zelto --library PATH]
  run_determinism.py --list

Exit status 0 when everything passed, 1 on a failure, 77 when no two targets can run here.
"""
import os
import shutil
import sys

import run_target
from run_target import ELF, WASM, Failure, SkipTarget

HERE = os.path.dirname(os.path.abspath(__file__))
PRECISIONS = (0, 1, 3)


class Build(run_target.Build):
    def __init__(self, platform, cpu, precision, fmt, finalise_first=False):
        super().__init__(platform, cpu, 2, fmt, float_mode=2)
        self.precision, self.finalise_first = precision, finalise_first
        self.prefix = "d%dc%dr%d%s" % (platform, cpu, precision, "f" if finalise_first else "")

    def generator_args(self, output):
        args = ["--platform", str(self.platform), "--cpu", str(self.cpu), "--format",
                str(self.fmt), "--precision", str(self.precision), "--prefix", self.prefix,
                "--output", output]
        return args + (["--finalise-first"] if self.finalise_first else [])


def builds(pairs, fmt, finalise_first=False):
    return [Build(p, c, r, fmt, finalise_first) for p, c in pairs for r in PRECISIONS]


# Where each target runs: x86-64 natively (SSE4 and AVX2), AArch64 under qemu, wasm32 in Node.
PLATFORMS = {
    "x86-64": dict(kind="native", triple="x86_64-linux-gnu", builds=builds([(2, 4), (2, 6)], ELF)),
    "aarch64": dict(kind="qemu", triple="aarch64-linux-gnu", emulator=["qemu-aarch64", "-cpu", "max"],
                    builds=builds([(13, 9), (9, 12)], ELF)),
    "wasm32": dict(kind="wasm", builds=builds([(7, 7)], WASM)),
}

NAN_FLOAT = 0x7F800000
NAN_DOUBLE = 0x7FF0000000000000


def values(hex_text, size):
    """The results of a line, with every NaN as one value."""
    raw = bytes.fromhex(hex_text)
    result = []
    for offset in range(0, len(raw), size):
        bits = int.from_bytes(raw[offset:offset + size], "little")
        exponent = NAN_FLOAT if size == 4 else NAN_DOUBLE
        mantissa = (1 << (23 if size == 4 else 52)) - 1
        result.append("nan" if bits & exponent == exponent and bits & mantissa else bits)
    return result


class Runner(run_target.Runner):
    targets = {"across-targets": PLATFORMS}

    def harness(self, name):
        return os.path.join(HERE, name)

    def run_platform(self, name, platform):
        """The harness's lines of every build of the platform: {(prefix, precision, form): values}."""
        build_list = platform["builds"]
        if platform["kind"] == "native":
            build_list = self.runnable_x86(build_list)
        if platform["kind"] == "qemu":
            if not shutil.which(platform["emulator"][0]):
                raise SkipTarget("%s is not installed" % platform["emulator"][0])
            if not os.path.isdir("/usr/" + platform["triple"]):
                raise SkipTarget("no C library for %s" % platform["triple"])
        if platform["kind"] == "wasm" and not shutil.which("node"):
            raise SkipTarget("node is not installed")
        objects = self.generate(build_list)
        self.check_no_library_calls(build_list, objects)
        if platform["kind"] == "wasm":
            self.link_wasm(objects, "deterministic.wasm", False, False)
            command = [shutil.which("node"), self.harness("deterministic_harness.cjs"),
                       "deterministic.wasm"] + [b.prefix for b in build_list]
        else:
            triple = "--target=" + platform["triple"]
            self.run([self.clang, triple, "-O1", "-Wall", self.variants_define(build_list), "-c",
                      self.harness("deterministic_harness.c"), "-o", "harness_%s.o" % name])
            static = ["-static"] if platform["kind"] == "qemu" else []
            self.link_with_driver([triple] + static + ["harness_%s.o" % name] + objects +
                                  ["-o", "harness_" + name])
            command = platform.get("emulator", []) + [os.path.join(self.work, "harness_" + name)]
        result = self.run(command, timeout=300)
        lines = {}
        for line in result.stdout.splitlines():
            words = line.split()
            if len(words) == 4 and words[1] in ("f", "d"):
                lines[(words[0], words[1], words[2])] = values(words[3], 4 if words[1] == "f" else 8)
        return build_list, lines

    def check_target(self, target):
        results = {}
        ran = []
        for name, platform in target.items():
            try:
                build_list, lines = self.run_platform(name, platform)
            except SkipTarget as skip:
                self.note("%s not run: %s" % (name, skip))
                continue
            ran.append(name)
            for build in build_list:
                for precision in ("f", "d"):
                    folded = lines.get((build.prefix, precision, "folded"))
                    if folded is None:
                        raise Failure("%s printed no %s results" % (build.prefix, precision))
                    for form in ("scalar", "vector"):
                        self.compare(folded, lines[(build.prefix, precision, form)],
                                     "%s %s: %s against the folded constants" % (build.prefix, precision, form))
                    results.setdefault((build.precision, precision), []).append((build.prefix, folded))
        if len(ran) < 2:
            raise SkipTarget("fewer than two targets ran here")
        for (precision, element), found in sorted(results.items()):
            first_prefix, first = found[0]
            for prefix, other in found[1:]:
                self.compare(first, other, "precision %d %s: %s against %s" % (
                    precision, element, prefix, first_prefix))
        print("the same bits on %s at precisions %s" % (", ".join(ran), PRECISIONS))

    @staticmethod
    def compare(expected, got, what):
        if len(expected) != len(got):
            raise Failure("%s: %d results, expected %d" % (what, len(got), len(expected)))
        differing = [i for i, (a, b) in enumerate(zip(expected, got)) if a != b]
        if differing:
            shown = ", ".join("#%d (slot %d) %s != %s" % (i, i // 64, got[i], expected[i])
                              for i in differing[:8])
            raise Failure("%s: %d results differ: %s" % (what, len(differing), shown))


if __name__ == "__main__":
    sys.exit(run_target.main(Runner, __doc__.splitlines()[0]))
