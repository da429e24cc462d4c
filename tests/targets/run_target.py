#!/usr/bin/env python3
"""Builds the test module for every build of one target, links it with a harness, runs it
and lets the harness compare each result with its own; targets that cannot run here are
checked with LLVM's object readers instead.

  run_target.py --target NAME --generator PATH --work DIR --llvm-bin DIR --clang PATH
                [--linker tools|zelto --library PATH]
  run_target.py --list          (the target names, separated by semicolons)

Exit status 0 when everything passed, 1 on a failure, 77 when the target cannot be
checked on this host at all (CTest's skip code).
"""
import argparse
import concurrent.futures
import ctypes
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77

# Object formats of zelto_CreateTargetMachine.
ELF, COFF, MACHO, WASM = 0, 1, 2, 3

# The module's external symbols (make_test_object.cpp), each after "<prefix>_".
EXPORTED_FUNCTIONS = [
    "int_arith", "i64_arith", "f64_arith", "f32_arith", "mixed_args", "sum_squares", "gcd",
    "classify", "call_chain", "apply", "dispatch", "table_lookup", "bump", "atomic_bump",
    "greeting", "byte_at", "vec_f32", "vec_i32", "vec_f64", "vec_i16", "copy", "copy_block",
    "fcmp_bits", "to_i64", "from_u64", "from_i64_f32", "sum_points", "point_size",
]
EXPORTED_DATA = ["ops", "table", "counter", "atomic_counter"]
INTERNAL_FUNCTIONS = ["helper", "op_double", "op_square", "op_negate"]
# Left out by --no-function-pointers.
FUNCTION_POINTER_SYMBOLS = ["apply", "dispatch", "ops", "op_double", "op_square", "op_negate"]

# Host CPU flags (of /proc/cpuinfo) an x86 CPU code needs to run.
X86_CPU_FLAGS = {
    0: ["sse4_2", "popcnt"],  # "auto" is built as code 4 ahead of time
    1: ["sse2"],
    2: ["sse4_2"],
    3: ["sse2"],
    4: ["sse4_2", "popcnt"],
    5: ["avx", "sse4_2", "popcnt"],
    6: ["avx2", "fma", "f16c", "bmi1", "bmi2", "avx", "sse4_2", "popcnt"],
}


class Build:
    """One object: platform and CPU codes, optimisation level and floating-point mode."""

    def __init__(self, platform, cpu, opt, fmt, os_version="", threads=False,
                 function_pointers=True, float_mode=0):
        self.platform, self.cpu, self.opt, self.fmt = platform, cpu, opt, fmt
        self.os_version, self.threads = os_version, threads
        self.function_pointers, self.float_mode = function_pointers, float_mode
        self.prefix = "p%dc%do%d%s%s%s" % (platform, cpu, opt, "t" if threads else "",
                                           "" if function_pointers else "n",
                                           "f%d" % float_mode if float_mode else "")

    def variant_entry(self):
        return "ZT_VARIANT(%s)" % self.prefix

    def without_function_pointers(self):
        return Build(self.platform, self.cpu, self.opt, self.fmt, self.os_version, self.threads,
                     False, self.float_mode)

    def generator_args(self, output):
        args = ["--platform", str(self.platform), "--cpu", str(self.cpu), "--format",
                str(self.fmt), "--opt", str(self.opt), "--prefix", self.prefix, "--output", output]
        if self.os_version:
            args += ["--os-version", self.os_version]
        if self.threads:
            args.append("--threads")
        if not self.function_pointers:
            args.append("--no-function-pointers")
        if self.float_mode:
            args += ["--float-mode", str(self.float_mode)]
        return args


def builds(pairs, fmt, os_versions=None, threads=False, opts=(0, 1, 2, 3)):
    os_versions = os_versions or {}
    return [Build(p, c, o, fmt, os_versions.get(p, ""), threads) for p, c in pairs for o in opts]


class AbortBuild(Build):
    """One object of the abort module (abort_module.cpp): opt -1 leaves out
    zelto_OptimizeModule; long_jumps, plain_getter and context_save choose its form."""

    def __init__(self, platform, cpu, opt, fmt, long_jumps=False, plain_getter=False,
                 context_save=False, twice=False):
        Build.__init__(self, platform, cpu, opt, fmt)
        self.long_jumps, self.plain_getter, self.context_save = long_jumps, plain_getter, context_save
        self.twice = twice
        self.prefix = "a%dc%do%s%s%s%s%s" % (platform, cpu, "r" if opt < 0 else opt,
                                             "j" if long_jumps else "", "p" if plain_getter else "",
                                             "s" if context_save else "", "t" if twice else "")

    def generator_args(self, output):
        args = ["--module", "abort", "--platform", str(self.platform), "--cpu", str(self.cpu),
                "--format", str(self.fmt), "--opt", str(self.opt), "--prefix", self.prefix,
                "--output", output]
        for flag, wanted in (("--long-jumps", self.long_jumps),
                             ("--plain-getter", self.plain_getter),
                             ("--context-save", self.context_save),
                             ("--optimize-twice", self.twice)):
            if wanted:
                args.append(flag)
        return args

    def variant_entry(self):
        return "ZT_VARIANT(%s, %d, %d)" % (self.prefix, self.opt, 1 if self.long_jumps else 0)


# Each level with traps and with long jumps through a per-CPU context getter, the plain
# getter at two levels, and each form once without the pipeline; with twice, both forms
# optimised a second time at levels 2 and 3.
def abort_builds(pairs, fmt, twice=False):
    result = []
    for p, c in pairs:
        for opt in (-1, 0, 1, 2, 3):
            result += [AbortBuild(p, c, opt, fmt), AbortBuild(p, c, opt, fmt, long_jumps=True)]
        result += [AbortBuild(p, c, opt, fmt, long_jumps=True, plain_getter=True) for opt in (0, 2)]
        if twice:
            result += [AbortBuild(p, c, opt, fmt, long_jumps=jumps, twice=True)
                       for opt in (2, 3) for jumps in (False, True)]
    return result


class MemoryBuild(Build):
    """One object of the memory module (memory_module.cpp): copies, moves, sets and compares."""

    def __init__(self, platform, cpu, opt, fmt):
        Build.__init__(self, platform, cpu, opt, fmt)
        self.prefix = "m%dc%do%d" % (platform, cpu, opt)

    def generator_args(self, output):
        return ["--module", "memory", "--platform", str(self.platform), "--cpu", str(self.cpu),
                "--format", str(self.fmt), "--opt", str(self.opt), "--prefix", self.prefix,
                "--output", output]


# Level 0 calls the loop functions only; level 2 also gives short constant lengths
# straight-line code.
def memory_builds(pairs, fmt):
    return [MemoryBuild(p, c, opt, fmt) for p, c in pairs for opt in (0, 2)]


# Windows x64: exported entries that save the XMM context for the abort trampoline.
def context_save_builds(pairs):
    return [AbortBuild(p, c, opt, COFF, context_save=True) for p, c in pairs
            for opt in (-1, 0, 1, 2, 3)]


# Deterministic floating point (mode 2: strict contraction) on CPUs with fused multiply-add:
# results must still be those of separate operations.
def deterministic(pairs, fmt):
    return [Build(p, c, 2, fmt, float_mode=2) for p, c in pairs]


# Fast floating point (mode 3) fuses multiplies and adds, so its results differ from the
# harness's: these objects are generated and inspected (fused instructions), not run.
def fast_math(pairs, fmt):
    return [Build(p, c, 2, fmt, float_mode=3) for p, c in pairs]


APPLE_VERSIONS = {4: "13.0", 12: "13.0", 18: "1.0", 19: "1.0"}

# kind: how the target is checked; builds: the objects linked and run; inspected: objects
# only checked with the object readers; machine: the Format and Arch llvm-readobj reports.
TARGETS = {
    "linux-x64": dict(
        kind="native-x64",
        builds=builds([(2, 0), (2, 3), (2, 4), (2, 5), (2, 6), (13, 4), (6, 4), (11, 3)], ELF) +
        deterministic([(2, 6)], ELF),
        inspected=fast_math([(2, 6)], ELF),
        machine=("elf64-x86-64", "x86_64")),
    "linux-x86": dict(
        kind="elf-static", triple="i686-linux-gnu", cflags=["-msse2", "-mfpmath=sse"],
        emulator=[],
        builds=builds([(2, 1), (2, 2), (13, 1), (13, 2)], ELF),
        machine=("elf32-i386", "i386")),
    "linux-aarch64": dict(
        kind="elf-static", triple="aarch64-linux-gnu", cflags=[],
        emulator=["qemu-aarch64", "-cpu", "max"],
        builds=builds([(9, 9), (9, 11), (9, 12), (13, 9), (13, 11), (13, 12)], ELF) +
        deterministic([(9, 11), (13, 12)], ELF),
        inspected=fast_math([(9, 9), (13, 11)], ELF),
        machine=("elf64-littleaarch64", "aarch64")),
    # Android's 32-bit Arm triples and the plain armv7/thumbv7a Linux triples use the
    # soft-float calling convention: the harness is built for it.
    "linux-arm-softfp": dict(
        kind="elf-static", triple="arm-linux-gnueabi",
        cflags=["-march=armv7-a", "-mfloat-abi=softfp", "-mfpu=neon"],
        emulator=["qemu-arm", "-cpu", "max"],
        builds=builds([(3, 8), (3, 10), (13, 8), (13, 10)], ELF) +
        deterministic([(3, 8)], ELF),
        machine=("elf32-littlearm", "arm")),
    "wasm32": dict(kind="wasm", builds=builds([(7, 7)], WASM), machine=("WASM", "wasm32")),
    "wasm32-threads": dict(kind="wasm", builds=builds([(7, 7)], WASM, threads=True),
                           machine=("WASM", "wasm32")),
    "wasm64": dict(kind="wasm", builds=builds([(7, 13)], WASM), machine=("WASM", "wasm64")),
    "wasm64-threads": dict(kind="wasm", builds=builds([(7, 13)], WASM, threads=True),
                           machine=("WASM", "wasm64")),
    "windows-x64": dict(
        kind="windows",
        builds=builds([(0, 3), (0, 4), (0, 5), (0, 6), (8, 4), (14, 4), (15, 4)], COFF),
        machine=("COFF-x86-64", "x86_64")),
    # The abort module: bounds checks that trap or long-jump, run on each level.
    "abort-linux-x64": dict(kind="native-x64", harness="abort_harness.c", dlopen=False,
                            builds=abort_builds([(2, 4), (2, 6)], ELF, twice=True)),
    "abort-linux-aarch64": dict(
        kind="elf-static", triple="aarch64-linux-gnu", cflags=[], harness="abort_harness.c",
        emulator=["qemu-aarch64", "-cpu", "max"], builds=abort_builds([(13, 9)], ELF)),
    "abort-linux-arm": dict(
        kind="elf-static", triple="arm-linux-gnueabi", harness="abort_harness.c",
        cflags=["-march=armv7-a", "-mfloat-abi=softfp", "-mfpu=neon"],
        emulator=["qemu-arm", "-cpu", "max"], builds=abort_builds([(13, 8)], ELF)),
    "abort-windows-x64": dict(kind="abort-windows", builds=context_save_builds([(0, 4), (0, 6)])),
    # The memory module: the system's own copies, moves, sets and compares against the C
    # library (WebAssembly keeps LLVM's copies, moves and sets; its compares are the system's).
    "memory-linux-x64": dict(kind="native-x64", harness="memory_harness.c", dlopen=False,
                             library_free=True,
                             builds=memory_builds([(2, 3), (2, 4), (2, 6)], ELF)),
    "memory-linux-aarch64": dict(
        kind="elf-static", library_free=True, triple="aarch64-linux-gnu", cflags=[], harness="memory_harness.c",
        emulator=["qemu-aarch64", "-cpu", "max"], builds=memory_builds([(13, 9), (9, 12)], ELF)),
    "memory-linux-arm": dict(
        kind="elf-static", library_free=True, triple="arm-linux-gnueabi", harness="memory_harness.c",
        cflags=["-march=armv7-a", "-mfloat-abi=softfp", "-mfpu=neon"],
        emulator=["qemu-arm", "-cpu", "max"], builds=memory_builds([(13, 8), (3, 10)], ELF)),
    "memory-wasm32": dict(kind="wasm", harness="memory_harness.cjs", library_free=True,
                          builds=memory_builds([(7, 7)], WASM)),
    # Checked with the object readers only: format, architecture, symbols and load commands.
    "macos": dict(kind="validate", builds=builds([(1, 4), (1, 9)], MACHO)),
    "apple-mobile": dict(
        kind="validate",
        builds=builds([(4, 9), (12, 9), (18, 9), (19, 9)], MACHO, APPLE_VERSIONS)),
    "playstation": dict(kind="validate", builds=builds([(5, 4), (16, 6)], ELF)),
    "freebsd-qnx": dict(kind="validate", builds=builds([(10, 9), (20, 9), (17, 8), (17, 9)], ELF)),
}

# Instructions (llvm-objdump -d, mapping symbols from -t) that show that a CPU code's
# features reached code generation, in the optimised objects: (pattern, must appear). SVE
# shows only where the loop vectoriser runs, so not in deterministic floating-point mode.
SSE4 = r"\b(v?pmovsx|v?pmuldq|v?pminsd|v?pmaxsd|v?pmulld|v?pblendv|v?ptest|v?pinsrd|v?pextrd|v?roundsd|popcnt)"
VEX = r"\bv[a-z0-9]+\s.*%[xy]mm"
BMI2 = r"\b(shlx|sarx|shrx)[lq]?\b"
WASM_SIMD = r"\b(v128|[if](8|16|32|64)x[0-9]+)\."
NEON_Q = r"\bv(add|mul|sub)\.(f32|i32|i16)\s+q"
THUMB = r"\$t\b"
LSE = r"\bldadd"
SVE = r"\b(whilelo|ptrue)\b"
FEATURE_EVIDENCE = {
    0: [(SSE4, True), (VEX, False)],
    1: [(SSE4, False), (VEX, False)],
    2: [(SSE4, True), (VEX, False)],
    3: [(SSE4, False), (VEX, False)],
    4: [(SSE4, True), (VEX, False)],
    5: [(VEX, True), (BMI2, False)],
    6: [(VEX, True), (BMI2, True)],
    7: [(WASM_SIMD, False)],
    8: [(NEON_Q, True), (THUMB, True)],
    9: [(LSE, False), (SVE, False)],
    10: [(NEON_Q, True), (THUMB, True)],
    11: [(LSE, True), (SVE, False)],
    12: [(LSE, True), (SVE, True)],
    13: [(WASM_SIMD, False)],
}
WASM_ATOMIC = r"\bi32\.atomic\.rmw\.add\b"
# Fused multiply-add: only in fast floating-point mode (3), on CPUs that have it.
FMA = r"\b(vfn?m(add|sub)[0-9]+[sp][sd]|fn?m(add|sub)|fml[as])\b"
FMA_CPUS = (6, 9, 11, 12)

# What the object readers must report for the validated builds, by (platform, cpu).
VALIDATION = {
    (1, 4): dict(fmt="Mach-O 64-bit x86-64", arch="x86_64", build_version=None),
    (1, 9): dict(fmt="Mach-O arm64", arch="aarch64", build_version=None),
    (4, 9): dict(fmt="Mach-O arm64", arch="aarch64", build_version=("ios", "13.0")),
    (12, 9): dict(fmt="Mach-O arm64", arch="aarch64", build_version=("tvos", "13.0")),
    (18, 9): dict(fmt="Mach-O arm64", arch="aarch64", build_version=("xros", "1.0")),
    (19, 9): dict(fmt="Mach-O arm64", arch="aarch64", build_version=("xrsimulator", "1.0")),
    (5, 4): dict(fmt="elf64-x86-64", arch="x86_64", os_abi="FreeBSD"),
    (16, 6): dict(fmt="elf64-x86-64", arch="x86_64", os_abi="SystemV"),
    (10, 9): dict(fmt="elf64-littleaarch64", arch="aarch64", os_abi="FreeBSD"),
    (20, 9): dict(fmt="elf64-littleaarch64", arch="aarch64", os_abi="FreeBSD"),
    (17, 8): dict(fmt="elf32-littlearm", arch="arm", vfp_args="AAPCS VFP"),
    (17, 9): dict(fmt="elf64-littleaarch64", arch="aarch64"),
}


# C library functions (and the compiler runtime's integer powers) that code of the system's
# math and memory operations must not call once the pipeline has run.
LIBRARY_CALL = re.compile(
    r"^(a?(sin|cos|tan)h?|atan2|exp(2|10|m1)?|log(2|10|1p|b)?|pow|sqrt|cbrt|fmod|remainder|hypot|"
    r"erfc?|[lt]gamma|ldexp|frexp|modf|nextafter|fdim|fmax|fmin|floor|ceil|trunc|l?l?round|"
    r"l?l?rint|nearbyint|fma|sincos|sincospi|ilogb|copysign|fabs|powi[sdt]f2|mem(cpy|move|set|cmp))"
    r"[fl]?$")


class Failure(Exception):
    pass


class Runner:
    def __init__(self, options):
        self.options = options
        # The work directory becomes the current directory: the paths given must not move.
        for name in ("generator", "library", "clang", "llvm_bin"):
            if getattr(options, name) and os.path.sep in getattr(options, name):
                setattr(options, name, os.path.abspath(getattr(options, name)))
        self.work = os.path.abspath(options.work)
        self.bin = options.llvm_bin
        self.clang = options.clang
        self.notes = []

    # ---- processes ----

    def run(self, command, cwd=None, env=None, timeout=300, check=True):
        started = time.monotonic()
        try:
            result = subprocess.run(command, cwd=cwd or self.work, env=env, timeout=timeout,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                    errors="replace")
        except subprocess.TimeoutExpired as error:
            raise Failure("timed out after %ds: %s\n%s" % (timeout, shlex.join(command),
                                                          error.output or ""))
        if self.options.verbose:
            print("[%.1fs] %s" % (time.monotonic() - started, shlex.join(command)))
        if check and result.returncode != 0:
            raise Failure("exit status %d: %s\n%s" % (result.returncode, shlex.join(command),
                                                     result.stdout))
        return result

    def tool(self, name):
        path = os.path.join(self.bin, name)
        if os.path.exists(path):
            return path
        found = shutil.which(name) or shutil.which(name + "-22")
        if not found:
            raise Failure("tool %s not found" % name)
        return found

    # The one place that runs the linker: flavour "ld.lld", "wasm-ld" or "lld-link" with the
    # linker's own arguments; LLVM's tools, or the library's in-process zelto_Link.
    def link(self, flavour, arguments):
        if self.options.linker == "zelto":
            self.link_in_process({"ld.lld": "ld.lld", "wasm-ld": "wasm", "lld-link": "link"}[flavour],
                                 arguments)
        else:
            self.run([self.tool(flavour)] + arguments)

    def link_in_process(self, flavour, arguments):
        library = ctypes.CDLL(self.options.library)
        callback_type = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
        output = []
        callback = callback_type(lambda user, text, length: output.append(
            ctypes.string_at(text, length).decode(errors="replace")))
        argv = ["ld.lld", "unused", flavour] + arguments
        array = (ctypes.c_char_p * len(argv))(*[a.encode() for a in argv])
        library.zelto_Link.argtypes = [ctypes.c_int32, ctypes.POINTER(ctypes.c_char_p),
                                       ctypes.c_void_p, callback_type]
        library.zelto_Link.restype = ctypes.c_int32
        status = library.zelto_Link(len(argv), array, None, callback)
        if self.options.verbose:
            print("zelto_Link %s" % shlex.join(argv[2:]))
        if status != 0:
            raise Failure("zelto_Link failed: %s\n%s" % (shlex.join(argv[2:]), "".join(output)))

    # The ld.lld arguments that the clang driver would pass for these driver arguments
    # (start files, C library, search paths), so that the link itself goes through link().
    def driver_link_arguments(self, driver_args):
        result = self.run([self.clang, "-fuse-ld=lld", "-###"] + driver_args)
        for line in result.stdout.splitlines():
            words = shlex.split(line)
            if words and os.path.basename(words[0]) == "ld.lld":
                return words[1:]
        raise Failure("the driver shows no ld.lld command:\n" + result.stdout)

    def link_with_driver(self, driver_args):
        self.link("ld.lld", self.driver_link_arguments(driver_args))

    # ---- objects ----

    def generate(self, build_list):
        def one(build):
            output = os.path.join(self.work, build.prefix + ".o")
            self.run([self.options.generator] + build.generator_args(output))
            return output

        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            return list(pool.map(one, build_list))

    def check_objects(self, build_list, objects, machine):
        """File format, architecture and symbol visibility of every object."""
        readobj, nm = self.tool("llvm-readobj"), self.tool("llvm-nm")
        for build, obj in zip(build_list, objects):
            expected_format, expected_arch = machine(build)
            header = self.run([readobj, "--file-headers", obj]).stdout
            found_format = re.search(r"^Format: (.+)$", header, re.M)
            found_arch = re.search(r"^Arch: (\S+)$", header, re.M)
            if not found_format or found_format.group(1).strip() != expected_format:
                raise Failure("%s: file format %r, expected %r" % (
                    build.prefix, found_format and found_format.group(1), expected_format))
            if not found_arch or found_arch.group(1) != expected_arch:
                raise Failure("%s: architecture %r, expected %r" % (
                    build.prefix, found_arch and found_arch.group(1), expected_arch))
            listing = self.run([nm, "--extern-only", "--defined-only", "--format=just-symbols",
                                obj]).stdout.split()
            mangle = "_" if build.fmt == MACHO else ""
            defined = {name[len(mangle):] if name.startswith(mangle) else name for name in listing}
            left_out = [] if build.function_pointers else FUNCTION_POINTER_SYMBOLS
            for name in EXPORTED_FUNCTIONS + EXPORTED_DATA:
                if name in left_out:
                    continue
                if "%s_%s" % (build.prefix, name) not in defined:
                    raise Failure("%s: %s_%s is not an external definition (defined: %s)" % (
                        build.prefix, build.prefix, name, sorted(defined)))
            for name in INTERNAL_FUNCTIONS:
                if "%s_%s" % (build.prefix, name) in defined:
                    raise Failure("%s: internal function %s_%s is external" % (
                        build.prefix, build.prefix, name))
            self.check_export_form(build, obj, left_out)
            # Level 1 neither vectorises nor unrolls, so the evidence shows from level 2 on.
            if build.opt >= 2:
                self.check_features(build, obj)

    def check_no_library_calls(self, build_list, objects, allowed=()):
        """The objects of code that went through the pipeline call no C library math, memory
        copies, sets or compares: every such call got the system's own code."""
        nm = self.tool("llvm-nm")
        for build, obj in zip(build_list, objects):
            undefined = self.run([nm, "--undefined-only", "--format=just-symbols", obj]).stdout.split()
            calls = sorted(name for name in undefined
                           if LIBRARY_CALL.match(name.lstrip("_")) and name not in allowed)
            if calls:
                raise Failure("%s: calls the C library's %s" % (build.prefix, ", ".join(calls)))

    def check_export_form(self, build, obj, left_out):
        """Exported functions are DLL exports in COFF objects, and protected on the
        PlayStation platforms (5 and 16), default-visibility elsewhere in ELF."""
        readobj = self.tool("llvm-readobj")
        exported = ["%s_%s" % (build.prefix, name) for name in EXPORTED_FUNCTIONS
                    if name not in left_out]
        if build.fmt == COFF:
            directives = self.run([readobj, "--coff-directives", obj]).stdout
            exports = set(re.findall(r"/EXPORT:(\S+)", directives, re.I))
            missing = [name for name in exported if name not in exports]
            if missing:
                raise Failure("%s: functions not exported from the DLL: %s" % (build.prefix, missing))
        elif build.fmt == ELF:
            symbols = self.run([readobj, "--symbols", obj]).stdout
            protected = {}
            for block in symbols.split("Symbol {")[1:]:
                name = re.search(r"Name: (\S+)", block)
                if name:
                    protected[name.group(1)] = "STV_PROTECTED" in block
            wanted = build.platform in (5, 16)
            wrong = [name for name in exported if protected.get(name) != wanted]
            if wrong:
                raise Failure("%s: functions %s %s protected visibility" % (
                    build.prefix, wrong, "lack" if wanted else "have"))

    def check_features(self, build, obj):
        objdump = self.tool("llvm-objdump")
        text = self.run([objdump, "-d", "-t", "--no-show-raw-insn", obj]).stdout
        evidence = [(pattern, wanted) for pattern, wanted in FEATURE_EVIDENCE.get(build.cpu, [])
                    if not (pattern == SVE and wanted and build.float_mode == 2)]
        if build.fmt == WASM:
            evidence.append((WASM_ATOMIC, build.threads))
        if build.cpu in FMA_CPUS:
            evidence.append((FMA, build.float_mode == 3))
        for pattern, wanted in evidence:
            if bool(re.search(pattern, text)) != wanted:
                raise Failure("%s: the code %s /%s/: the CPU code's features did not reach "
                              "code generation as expected" % (
                                  build.prefix, "lacks" if wanted else "contains", pattern))

    # ---- targets ----

    def runnable_x86(self, build_list):
        try:
            flags = set(open("/proc/cpuinfo").read().split())
        except OSError:
            flags = set()
        keep = []
        for build in build_list:
            missing = [f for f in X86_CPU_FLAGS.get(build.cpu, []) if f not in flags]
            if missing:
                self.note("skipped %s: the host lacks %s" % (build.prefix, ", ".join(missing)))
            else:
                keep.append(build)
        return keep

    def variants_define(self, build_list):
        return "-DZT_VARIANTS=" + "".join(b.variant_entry() for b in build_list)

    def run_harness(self, command, env=None):
        print("running " + shlex.join(command))
        result = self.run(command, env=env, check=False, timeout=300)
        print(result.stdout, end="")
        if result.returncode != 0 or "zt-harness:" not in result.stdout:
            raise Failure("the harness failed (exit status %d): %s" % (result.returncode,
                                                                       shlex.join(command)))

    def harness_flags(self):
        return ["-O1", "-ffp-contract=off", "-fno-builtin", "-Wall", "-Wno-unused-function"]

    def native_x64(self, target):
        build_list = self.runnable_x86(target["builds"])
        objects = self.generate(build_list)
        if target.get("library_free"):
            self.check_no_library_calls(build_list, objects)
        if "machine" in target:
            self.check_objects(build_list, objects, lambda b: target["machine"])
        harness = os.path.join(HERE, target.get("harness", "harness.c"))
        triple = "--target=x86_64-linux-gnu"
        # Linked into the program.
        self.run([self.clang, triple] + self.harness_flags() +
                 [self.variants_define(build_list), "-c", harness, "-o", "harness.o"])
        self.link_with_driver([triple, "harness.o"] + objects + ["-o", "harness"])
        self.run_harness([os.path.join(self.work, "harness")])
        if not target.get("dlopen", True):
            return
        # A shared library loaded with dlopen.
        self.link("ld.lld", ["-shared", "-o", "libzt.so"] + objects)
        self.run([self.clang, triple] + self.harness_flags() +
                 [self.variants_define(build_list), "-DZT_DLOPEN", "-c", harness, "-o",
                  "harness_dl.o"])
        self.link_with_driver([triple, "-rdynamic", "harness_dl.o", "-ldl", "-o", "harness_dl"])
        self.run_harness([os.path.join(self.work, "harness_dl"),
                          os.path.join(self.work, "libzt.so")])

    def elf_static(self, target):
        build_list = target["builds"]
        if target["triple"].startswith("i686"):
            build_list = self.runnable_x86(build_list)
        emulator = target["emulator"]
        if emulator and not shutil.which(emulator[0]):
            raise SkipTarget("%s is not installed" % emulator[0])
        sysroot = "/usr/" + target["triple"]
        if not os.path.isdir(sysroot):
            raise SkipTarget("no C library for %s at %s" % (target["triple"], sysroot))
        objects = self.generate(build_list)
        if target.get("library_free"):
            self.check_no_library_calls(build_list, objects)
        if "machine" in target:
            self.check_objects(build_list, objects, lambda b: target["machine"])
        triple = "--target=" + target["triple"]
        harness = os.path.join(HERE, target.get("harness", "harness.c"))
        self.run([self.clang, triple] + target["cflags"] + self.harness_flags() +
                 [self.variants_define(build_list), "-c", harness, "-o", "harness.o"])
        self.link_with_driver([triple, "-static", "harness.o"] + objects + ["-o", "harness"])
        self.run_harness(emulator + [os.path.join(self.work, "harness")])

    def link_wasm(self, objects, output, wasm64, threads):
        arguments = ["--no-entry", "--export-all", "--allow-undefined",
                     "--initial-memory=4194304", "-o", output] + objects
        if wasm64:
            arguments.insert(0, "-mwasm64")
        if threads:
            arguments += ["--shared-memory", "--max-memory=16777216"]
        self.link("wasm-ld", arguments)

    def wasm(self, target):
        node = shutil.which("node")
        if not node:
            raise SkipTarget("node is not installed")
        build_list = target["builds"]
        objects = self.generate(build_list)
        if target.get("library_free"):
            self.check_no_library_calls(build_list, objects)
        if "machine" in target:
            self.check_objects(build_list, objects, lambda b: target["machine"])
        wasm64 = build_list[0].cpu == 13
        threads = build_list[0].threads
        self.link_wasm(objects, "full.wasm", wasm64, threads)
        run_list, module = build_list, "full.wasm"
        if wasm64:
            # LLVM gives wasm64 a 64-bit indirect function table, which neither Node.js 20
            # nor wabt 1.0.32 accept: the program that runs leaves out function pointers.
            self.note("wasm64 indirect calls (apply, dispatch) are linked, not run: Node.js "
                      "and wabt here lack 64-bit tables")
            run_list = [b.without_function_pointers() for b in build_list]
            run_objects = self.generate(run_list)
            self.check_objects(run_list, run_objects, lambda b: target["machine"])
            module = "harness.wasm"
            self.link_wasm(run_objects, module, wasm64, threads)
        validate = shutil.which("wasm-validate")
        if validate:
            features = ["--enable-threads"] + (["--enable-memory64"] if wasm64 else [])
            self.run([validate] + features + [module])
        else:
            self.note("wasm-validate (wabt) is not installed: the module is not validated")
        flags = ["--experimental-wasm-memory64"] if wasm64 else []
        harness = [os.path.join(HERE, target.get("harness", "harness.cjs")), module]
        if wasm64:
            harness.append("--no-function-pointers")
        self.run_harness([node] + flags + harness + [b.prefix for b in run_list])

    def find_wine(self):
        for candidate in ["wine64", "/usr/lib/wine/wine64", "wine"]:
            found = shutil.which(candidate)
            if found:
                return found
        return None

    def windows(self, target):
        build_list = self.runnable_x86(target["builds"])
        objects = self.generate(build_list)
        if target.get("library_free"):
            self.check_no_library_calls(build_list, objects)
        self.check_objects(build_list, objects, lambda b: target["machine"])
        self.run_on_windows(build_list, objects, "harness.c", "wineprefix")

    def abort_windows(self, target):
        build_list = self.runnable_x86(target["builds"])
        objects = self.generate(build_list)
        if target.get("library_free"):
            self.check_no_library_calls(build_list, objects)
        # The abort trampoline's installer, once for the whole program.
        self.run([self.options.generator, "--module", "trampoline", "--platform", "0", "--cpu",
                  "4", "--format", str(COFF), "--opt", "2", "--prefix", "zt", "--output",
                  "trampoline.obj"])
        self.run_on_windows(build_list, objects + ["trampoline.obj"], "abort_harness_windows.c",
                            "wineprefix-abort")

    # Links the harness with the objects and runs it under wine, in a wine prefix of its
    # own: stopping the wine server at the end must not end another target's run.
    def run_on_windows(self, build_list, objects, harness, prefix_name):
        wine = self.find_wine()
        if not wine:
            self.note("wine64 is not installed: the Windows objects are validated only")
            return
        with open(os.path.join(self.work, "msvcrt.def"), "w") as definition:
            definition.write("LIBRARY msvcrt.dll\nEXPORTS\nprintf\nmemcpy\nexit\n")
        self.run([self.tool("llvm-dlltool"), "-m", "i386:x86-64", "-d", "msvcrt.def", "-l",
                  "msvcrt.lib"])
        self.run([self.clang, "--target=x86_64-pc-windows-msvc", "-ffreestanding"] +
                 self.harness_flags() + [self.variants_define(build_list), "-c",
                                         os.path.join(HERE, harness), "-o", "harness.obj"])
        self.link("lld-link", ["/entry:mainCRTStartup", "/subsystem:console", "/nodefaultlib",
                               "/out:harness.exe", "harness.obj", "msvcrt.lib"] + objects)
        # The prefix outlives the work directory: creating one takes a few seconds.
        prefix = os.path.join(os.path.dirname(self.work), prefix_name)
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        try:
            self.run_harness([wine, os.path.join(self.work, "harness.exe")], env=env)
        finally:
            # Stops the wine server of this prefix, which would linger for a while.
            server = os.path.join(os.path.dirname(wine), "wineserver")
            for candidate in [server, server + "64", shutil.which("wineserver")]:
                if candidate and os.path.exists(candidate):
                    self.run([candidate, "-k"], env=env, check=False)
                    break

    def validate(self, target):
        build_list = target["builds"]
        objects = self.generate(build_list)
        if target.get("library_free"):
            self.check_no_library_calls(build_list, objects)
        self.check_objects(build_list, objects,
                           lambda b: (VALIDATION[(b.platform, b.cpu)]["fmt"],
                                      VALIDATION[(b.platform, b.cpu)]["arch"]))
        readobj, objdump = self.tool("llvm-readobj"), self.tool("llvm-objdump")
        for build, obj in zip(build_list, objects):
            expected = VALIDATION[(build.platform, build.cpu)]
            if "build_version" in expected:
                headers = self.run([objdump, "--macho", "--private-headers", obj]).stdout
                found = re.search(r"cmd LC_BUILD_VERSION.*?platform (\S+).*?minos (\S+)",
                                  headers, re.S)
                want = expected["build_version"]
                got = (found.group(1), found.group(2)) if found else None
                if want != got:
                    raise Failure("%s: LC_BUILD_VERSION %s, expected %s" % (build.prefix, got, want))
            if "os_abi" in expected:
                headers = self.run([readobj, "--file-headers", obj]).stdout
                found = re.search(r"OS/ABI: (\S+)", headers)
                if not found or found.group(1) != expected["os_abi"]:
                    raise Failure("%s: OS/ABI %s, expected %s" % (
                        build.prefix, found and found.group(1), expected["os_abi"]))
            if "vfp_args" in expected:
                attributes = self.run([readobj, "--arch-specific", obj]).stdout
                found = re.search(r"TagName: ABI_VFP_args\s+Description: (.+)",
                                  attributes)
                if not found or found.group(1).strip() != expected["vfp_args"]:
                    raise Failure("%s: float arguments %s, expected %s" % (
                        build.prefix, found and found.group(1), expected["vfp_args"]))
        print("validated %d objects: %s" % (len(objects), " ".join(b.prefix for b in build_list)))

    def enter_fresh_work_directory(self):
        if os.path.isdir(self.work):
            shutil.rmtree(self.work)
        os.makedirs(self.work)
        # Relative paths mean the same to the tools and to the in-process linker.
        os.chdir(self.work)

    def note(self, text):
        self.notes.append(text)
        print("note: " + text)

    # The targets this runner knows, and how one of them is checked.
    targets = TARGETS

    def check_target(self, target):
        inspected = target.get("inspected", [])
        if inspected:
            self.check_objects(inspected, self.generate(inspected), lambda b: target["machine"])
        {"native-x64": self.native_x64, "elf-static": self.elf_static, "wasm": self.wasm,
         "windows": self.windows, "abort-windows": self.abort_windows,
         "validate": self.validate}[target["kind"]](target)

    def main(self):
        target = self.targets.get(self.options.target)
        if target is None:
            print("unknown target %s; known: %s" % (self.options.target, ", ".join(self.targets)))
            return 1
        self.enter_fresh_work_directory()
        started = time.monotonic()
        try:
            self.check_target(target)
        except SkipTarget as skip:
            print("SKIPPED %s: %s" % (self.options.target, skip))
            return SKIP
        except Failure as failure:
            print("FAILED %s: %s" % (self.options.target, failure))
            return 1
        print("%s passed in %.1fs" % (self.options.target, time.monotonic() - started))
        return 0


class SkipTarget(Exception):
    pass


def main(runner=None, description=None):
    runner = runner or Runner
    if sys.argv[1:] == ["--list"]:
        print(";".join(runner.targets))
        return 0
    parser = argparse.ArgumentParser(description=description or __doc__.splitlines()[0])
    parser.add_argument("--target", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--llvm-bin", required=True)
    parser.add_argument("--clang", required=True)
    parser.add_argument("--linker", choices=["tools", "zelto"], default="tools")
    parser.add_argument("--library", help="libzelto, for --linker zelto")
    parser.add_argument("--verbose", action="store_true")
    return runner(parser.parse_args()).main()


if __name__ == "__main__":
    sys.exit(main())
