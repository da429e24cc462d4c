#!/usr/bin/env python3
"""Builds the intrinsics test module (make_intrinsics_object.cpp) for every build of one
target, links the objects with the C harness (intrinsics_harness.c) and runs it natively or
under qemu-user; for WebAssembly the harness writes its cases on the host and Node.js runs
them (intrinsics_harness.cjs). The processes, links and emulators are run_target.py's.

  run_intrinsics.py --target NAME --generator PATH --work DIR --llvm-bin DIR --clang PATH
                    [--linker tools|zelto --library PATH]
  run_intrinsics.py --list

Exit status 0 when everything passed, 1 on a failure, 77 when the target cannot run here.
"""
import os
import shutil
import sys

import run_target
from run_target import ELF, WASM, Failure, SkipTarget

HERE = os.path.dirname(os.path.abspath(__file__))
FINAL, CLEAR, PIPELINE = 1, 2, 4
PATH_NAMES = {FINAL: ("f", "final"), CLEAR: ("c", "clear"), PIPELINE: ("p", "pipeline")}


class Build(run_target.Build):
    """One object: platform, CPU code, precision, mode, the provider path and the level."""

    def __init__(self, platform, cpu, precision, mode, path, opt, fmt):
        super().__init__(platform, cpu, opt, fmt, float_mode=mode)
        self.precision, self.path = precision, path
        self.prefix = "p%dc%dr%dm%d%so%d" % (platform, cpu, precision, mode,
                                           PATH_NAMES[path][0], opt)

    def generator_args(self, output):
        return ["--platform", str(self.platform), "--cpu", str(self.cpu), "--format",
                str(self.fmt), "--precision", str(self.precision), "--mode",
                str(self.float_mode), "--path", PATH_NAMES[self.path][1],
                "--opt", str(self.opt), "--prefix", self.prefix, "--output", output]

    def harness_entry(self):
        return "ZI_BUILD(%s,%d,%d,%d,%d,%d)" % (self.prefix, self.cpu, self.precision,
                                                self.float_mode, self.path, self.opt)


def builds(platform, rows, fmt=ELF):
    return [Build(platform, cpu, precision, mode, path, opt, fmt)
            for cpu, precision, mode, path, opt in rows]


# Every row through the level-2 pipeline alone, at every precision and mode: the module must
# then call no C library math.
def pipeline(cpus, modes=(0, 1, 2, 3)):
    rows = []
    for index, (precision, mode) in enumerate((p, m) for m in modes for p in (0, 1, 2, 3)
                                              if p != 2 or m == 0):
        rows.append((cpus[index % len(cpus)], precision, mode, PIPELINE, 2))
    return rows


# (cpu, precision, mode, path, level): each CPU code of the target, the precisions that pick
# other routines (1: 1.0 ulp first, 0: 3.5 ulp first, 3: fast routines and the short bodies),
# the deterministic mode, both provider paths, and the optimisation pipeline over the bodies.
TARGETS = {
    "linux-x64": dict(kind="native", triple="x86_64-linux-gnu", cflags=[], builds=builds(2, [
        (3, 1, 0, FINAL, 0), (4, 0, 0, FINAL, 2), (5, 1, 2, FINAL, 2), (6, 3, 0, FINAL, 2),
        (3, 3, 2, CLEAR, 2), (4, 1, 0, CLEAR, 2), (5, 0, 2, CLEAR, 0), (6, 3, 0, CLEAR, 2),
        (6, 1, 2, CLEAR, 1)] + pipeline([4, 6]))),
    "linux-x86": dict(kind="native", triple="i686-linux-gnu", cflags=["-msse2", "-mfpmath=sse"],
                      static=True, builds=builds(2, [
        (1, 1, 0, FINAL, 2), (2, 0, 2, FINAL, 0), (2, 3, 0, CLEAR, 2), (1, 0, 2, CLEAR, 2)])),
    "linux-aarch64": dict(kind="qemu", triple="aarch64-linux-gnu", cflags=[],
                          emulator=["qemu-aarch64", "-cpu", "max"], builds=builds(9, [
        (9, 1, 0, FINAL, 2), (11, 0, 2, FINAL, 0), (12, 3, 0, CLEAR, 2), (9, 1, 2, CLEAR, 2),
        (11, 0, 0, CLEAR, 1)] + pipeline([9, 11, 12]))),
    "linux-arm": dict(kind="qemu", triple="arm-linux-gnueabi",
                      cflags=["-march=armv7-a", "-mfloat-abi=softfp", "-mfpu=neon", "-DZI_FLUSHES"],
                      emulator=["qemu-arm", "-cpu", "max"], builds=builds(3, [
        (8, 1, 0, FINAL, 2), (10, 0, 2, FINAL, 2), (8, 3, 0, CLEAR, 2), (10, 1, 2, CLEAR, 0)])),
    "wasm32": dict(kind="wasm", builds=builds(7, [
        (7, 1, 0, FINAL, 2), (7, 0, 2, FINAL, 0), (7, 3, 0, CLEAR, 2), (7, 1, 2, CLEAR, 2)] +
        pipeline([7]), fmt=WASM)),
}


# The bodies that finalisation gives fma, maxnum, minnum, round and the floating-point lane
# reductions are LLVM intrinsics, which LLVM lowers to the C library where the target has no
# instruction of the same meaning: fma without fused multiply-add (deterministic mode, which
# keeps fma fused, on the CPU codes before AVX2), and on WebAssembly maxnum, minnum and round
# (f32.max, f32.min and f32.nearest differ on NaN and on halfway cases).
def PROVIDER_LIBRARY_CALLS(build):
    allowed = set()
    if build.float_mode == 2 and build.cpu in (0, 1, 2, 3, 4, 5, 7, 8, 10, 13):
        allowed |= {"fma", "fmaf"}
    if build.cpu in (7, 13):
        allowed |= {"fmax", "fmaxf", "fmin", "fminf", "round", "roundf"}
    return allowed


class Runner(run_target.Runner):
    def harness_compile(self, triple, cflags, define, output):
        self.run([self.clang, "--target=" + triple] + cflags +
                 ["-O1", "-ffp-contract=off", "-Wall", "-Wno-unused-function",
                  "-Wno-unused-const-variable", "-I" + HERE, define, "-c",
                  os.path.join(HERE, "intrinsics_harness.c"), "-o", output])

    def native_or_qemu(self, target):
        build_list = target["builds"]
        if target["kind"] == "native":
            build_list = self.runnable_x86(build_list)
        emulator = target.get("emulator", [])
        if emulator and not shutil.which(emulator[0]):
            raise SkipTarget("%s is not installed" % emulator[0])
        sysroot = "/usr/" + target["triple"]
        if (emulator or target.get("static")) and not os.path.isdir(sysroot):
            raise SkipTarget("no C library for %s at %s" % (target["triple"], sysroot))
        objects = self.generate(build_list)
        self.check_pipeline_objects(build_list, objects)
        triple, cflags = target["triple"], target["cflags"]
        tables = []
        for build in build_list:
            tables.append("table_%s.o" % build.prefix)
            self.harness_compile(triple, cflags, "-DZI_TABLE=" + build.prefix, tables[-1])
        self.harness_compile(triple, cflags, "-DZI_BUILDS=" + " ".join(
            b.harness_entry() for b in build_list), "harness.o")
        static = ["-static"] if emulator or target.get("static") else []
        self.link_with_driver(["--target=" + triple] + static + ["harness.o"] + tables +
                              objects + ["-lm", "-o", "harness"])
        self.run_harness(emulator + [os.path.join(self.work, "harness")])

    def wasm(self, target):
        node = shutil.which("node")
        if not node:
            raise SkipTarget("node is not installed")
        build_list = target["builds"]
        objects = self.generate(build_list)
        self.check_pipeline_objects(build_list, objects)
        self.link_wasm(objects, "intrinsics.wasm", False, False)
        # The cases and their expected results come from the C library of this host.
        self.run([self.clang, "-O1", "-ffp-contract=off", "-w", "-I" + HERE, "-DZI_EMIT",
                  "-DZI_BUILDS=" + " ".join(b.harness_entry() for b in build_list),
                  os.path.join(HERE, "intrinsics_harness.c"), "-lm", "-o", "emit"])
        with open(os.path.join(self.work, "cases.txt"), "w") as cases:
            cases.write(self.run([os.path.join(self.work, "emit")]).stdout)
        self.run_harness([node, os.path.join(HERE, "intrinsics_harness.cjs"), "intrinsics.wasm",
                          "cases.txt"])

    def check_pipeline_objects(self, build_list, objects):
        for build, obj in zip(build_list, objects):
            if build.path == PIPELINE:
                self.check_no_library_calls([build], [obj], PROVIDER_LIBRARY_CALLS(build))

    def run_harness(self, command, env=None):
        print("running " + " ".join(command))
        result = self.run(command, env=env, check=False, timeout=300)
        print(result.stdout, end="")
        if result.returncode != 0 or "zi-harness:" not in result.stdout:
            raise Failure("the harness failed (exit status %d)" % result.returncode)

    targets = TARGETS

    def check_target(self, target):
        if target["kind"] == "wasm":
            self.wasm(target)
        else:
            self.native_or_qemu(target)


if __name__ == "__main__":
    sys.exit(run_target.main(Runner, __doc__.splitlines()[0]))
