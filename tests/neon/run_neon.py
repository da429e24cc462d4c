#!/usr/bin/env python3
"""Runs every Arm Neon wrapper of the embedded modules against the ACLE intrinsic it wraps.

  run_neon.py --target aarch64|arm --maker PATH --work DIR --llvm-bin DIR --clang PATH
              --modules M0 M1 M2 [--linker tools|zelto --library PATH] [--full] T0 T1 T2

For each build of the target (a platform and CPU code at an optimisation level) the maker
(zelto_make_neon_object) builds a module through the library's C interface that calls
every wrapper the CPU has the features for; a harness generated from the signature tables
(one reference function per wrapper calling the ACLE intrinsic directly, compiled by clang)
runs both on the same inputs under qemu-user and compares them (neon_harness.c). One more
build, "direct", is the Neon modules themselves (M0 to M2) compiled by clang for a CPU with
every feature: it also runs the wrappers no CPU code has the features for. --full runs
sixteen times as many random inputs.

Exit status 0 when everything passed, 1 on a failure, 77 when the target cannot be run on
this host (CTest's skip code).
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "targets"))
import run_target  # noqa: E402  (the process, linker and driver helpers)

# The wrapper features each CPU code lacks (LLVM's names, as in the tables' features).
CPU_LACKS = {
    8: {"vfp4", "fp16"},
    10: {"vfp4", "fp16"},
    9: {"fullfp16", "dotprod", "aes", "sha2", "crc", "rdm"},
    11: set(),
    12: {"aes", "sha2"},
}

# tables: the module types whose wrappers the target's CPU codes call; builds: (platform,
# CPU code, optimisation level, how the module reaches the wrappers: "n" by name, "d"
# declared by the front end); direct: the flags that compile the modules themselves.
TARGETS = {
    # The references use every feature natively: a wrapper that claims fewer features than
    # it needs computes differently (half precision through single) where a CPU lacks them.
    "aarch64": dict(triple="aarch64-linux-gnu", cflags=["-march=armv8.2-a+fp16"],
                    emulator=["qemu-aarch64", "-cpu", "max"], tables=[1, 2],
                    builds=[(13, 9, 2, "n"), (13, 11, 2, "n"), (13, 12, 2, "n"), (9, 11, 0, "n"),
                            (13, 12, 2, "d"), (9, 9, 1, "n"), (13, 11, 3, "n"), (9, 12, 0, "n"),
                            (13, 9, 0, "d")],
                    direct=["-march=armv8.2-a+fp16+dotprod+crypto+crc"]),
    "arm": dict(triple="arm-linux-gnueabi",
                cflags=["-march=armv7-a", "-mfloat-abi=softfp", "-mfpu=neon-vfpv4"],
                emulator=["qemu-arm", "-cpu", "max"], tables=[0],
                builds=[(13, 8, 2, "n"), (13, 10, 2, "n"), (3, 8, 0, "n"), (13, 10, 2, "d"),
                        (3, 10, 1, "n"), (13, 8, 3, "n"), (13, 10, 0, "d")],
                direct=["-march=armv7-a", "-mfloat-abi=softfp", "-mfpu=neon-vfpv4"]),
}

# Families of the report, by the intrinsic's name: the first pattern that matches.
FAMILIES = [
    ("fpcr", r"^(get|set)_fpcr$"),
    ("crc", r"^__crc32"),
    ("crypto", r"^v(aes|sha)"),
    ("dot product", r"^vdot"),
    ("load/store", r"^v(ld|st)1"),
    ("reduction", r"^v(addl?|max|min|maxnm|minnm)vq?_"),
    ("pairwise", r"^vp"),
    ("compare", r"^v(ceq|cge|cgt|cle|clt|cag|cal|tst)"),
    ("conversion", r"^v(cvt|movn|movl|qmovn|qmovun)"),
    ("rounding", r"^vrnd"),
    ("reciprocal", r"^v(recp|rsqrt|sqrt|div)"),
    ("shift", r"^vq?r?shl"),
    ("saturating mul", r"^vq(r?dmul|dmla|dmls|rdmlah|rdmlsh)"),
    ("multiply", r"^v(mul|mla|mls|fma|fms)"),
    ("abs/negate", r"^v(q?abs|q?neg|abd|aba)"),
    ("min/max", r"^v(max|min)"),
    ("add", r"^v(q|h|rh|uq|sq)?add|^vr?addhn"),
    ("subtract", r"^v(q|h)?sub|^vr?subhn"),
    ("bitwise", r"^v(and|orr|eor|bic|orn|mvn|bsl|cls|clz|cnt|rbit)"),
    ("lanes", r"^v(create|dup|mov_n|movq_n|combine|get_|rev|zip|uzp|trn|tbl|tbx|qtbl|qtbx)"),
]

ELEMENTS = {"int8": "NH_S8", "uint8": "NH_U8", "int16": "NH_S16", "uint16": "NH_U16",
            "int32": "NH_S32", "uint32": "NH_U32", "int64": "NH_S64", "uint64": "NH_U64",
            "float16": "NH_F16", "float32": "NH_F32", "float64": "NH_F64"}
EFFECTS = {"get_fpcr": "NH_FPCR_READER", "set_fpcr": "NH_FPCR_WRITER"}
FPCR_REFERENCES = {
    "get_fpcr": 'uint64_t r; __asm__ __volatile__("mrs %0, fpcr" : "=r"(r)); '
                'memcpy(out, &r, sizeof r);',
    "set_fpcr": 'uint64_t a0; memcpy(&a0, in, sizeof a0); '
                '__asm__ __volatile__("msr fpcr, %0" : : "r"(a0));',
}


class Wrapper:
    def __init__(self, module, fields):
        (self.name, self.intrinsic, features, self.attribute, self.c_return, c_parameters,
         llvm_return, llvm_parameters) = fields
        self.module = module
        self.features = [f[1:] for f in features.split(",") if f]
        self.c_parameters = [p for p in c_parameters.split("|") if p]
        self.llvm_return = re.sub(r"^(signext|zeroext) ", "", llvm_return)
        self.llvm_parameters = [re.sub(r"^(signext|zeroext) ", "", p)
                                for p in llvm_parameters.split("|") if p]
        self.family = family(self.intrinsic)


def family(intrinsic):
    for name, pattern in FAMILIES:
        if re.search(pattern, intrinsic):
            return name
    raise run_target.Failure("no family for %s: add it to FAMILIES" % intrinsic)


def read_tables(paths):
    """The wrappers by module type; the type is the table's order on the command line."""
    wrappers = {}
    for module, path in enumerate(paths):
        with open(path) as table:
            wrappers[module] = [Wrapper(module, line.rstrip("\n").split("\t"))
                                for line in table if line.strip() and not line.startswith("#")]
    return wrappers


def value(c_type, parameter=True):
    """The harness's NhValue initialiser of a C type."""
    c_type = c_type.strip()
    if c_type == "void":
        return "{NH_NONE, 0, 0}"
    if c_type.endswith("*"):
        kind = "NH_LOAD_POINTER" if c_type.startswith("const ") else "NH_STORE_POINTER"
        base = c_type.replace("const ", "").rstrip("* ").strip()
        return "{%s, %s, 0}" % (kind, ELEMENTS[base[:-2]])
    match = re.match(r"^((?:u?int|float)(?:8|16|32|64))(?:x(\d+))?_t$", c_type)
    if not match:
        raise run_target.Failure("the harness has no element type for %r" % c_type)
    return "{NH_VALUE, %s, %s}" % (ELEMENTS[match.group(1)], match.group(2) or "1")


def reference(index, wrapper):
    """One function calling the ACLE intrinsic on the slots of in, its result to out."""
    attribute = "__attribute__((%s)) " % wrapper.attribute if wrapper.attribute else ""
    lines = ["%sstatic void r%d(const unsigned char *in, unsigned char *out) {" % (attribute,
                                                                               index)]
    if wrapper.intrinsic in FPCR_REFERENCES:
        lines.append("  " + FPCR_REFERENCES[wrapper.intrinsic])
    else:
        arguments = []
        for slot, c_type in enumerate(wrapper.c_parameters):
            if c_type.endswith("*"):
                source = "in + %d" % (16 * slot) if c_type.startswith("const ") else "out"
                arguments.append("(%s)(%s)" % (c_type, source))
            else:
                lines.append("  %s a%d; memcpy(&a%d, in + %d, sizeof a%d);" % (
                    c_type, slot, slot, 16 * slot, slot))
                arguments.append("a%d" % slot)
        # An intrinsic given as a whole call (with its immediates) names the slots a0, a1...
        call = wrapper.intrinsic if "(" in wrapper.intrinsic else "%s(%s)" % (
            wrapper.intrinsic, ", ".join(arguments))
        if wrapper.c_return == "void":
            lines.append("  %s;" % call)
        else:
            lines.append("  %s r = %s; memcpy(out, &r, sizeof r);" % (wrapper.c_return, call))
    lines.append("}")
    return "\n".join(lines)


def direct_tests(wrappers):
    """IR of direct_<wrapper>(in, out) for each wrapper, as the maker builds them, calling
    the module's own external wrapper."""
    out = []
    for w in wrappers:
        body, arguments = [], []
        for slot, (c_type, llvm) in enumerate(zip(w.c_parameters, w.llvm_parameters)):
            body.append("  %%p%d = getelementptr i8, ptr %%in, i64 %d" % (slot, 16 * slot))
            if llvm == "ptr":
                arguments.append("ptr %%%s" % ("p%d" % slot if c_type.startswith("const ")
                                               else "out"))
            else:
                body.append("  %%a%d = load %s, ptr %%p%d, align 1" % (slot, llvm, slot))
                arguments.append("%s %%a%d" % (llvm, slot))
        call = "call %s @%s(%s)" % (w.llvm_return, w.name, ", ".join(arguments))
        if w.llvm_return == "void":
            body.append("  " + call)
        else:
            body.append("  %%r = %s" % call)
            body.append("  store %s %%r, ptr %%out, align 1" % w.llvm_return)
        out.append("declare %s @%s(%s)" % (w.llvm_return, w.name, ", ".join(w.llvm_parameters)))
        out.append("define void @direct_%s(ptr %%in, ptr %%out) {" % w.name)
        out += body + ["  ret void", "}"]
    return "\n".join(out) + "\n"


def selected(wrappers, cpu):
    return [w for w in wrappers if not set(w.features) & CPU_LACKS[cpu]]


def harness_source(wrappers, builds):
    """The generated half of the harness: references, the wrapper table and the builds.

    builds: (name, entries), an entry being (wrapper, test function, fixed input): the
    input is None for the harness's generated cases, or the bytes of the one input (four
    argument slots) the entry runs."""
    index = {w.name: i for i, w in enumerate(wrappers)}
    out = ["/* Generated by %s. */" % os.path.basename(sys.argv[0]), '#include "neon_harness.h"',
           "#include <arm_neon.h>", "#include <arm_fp16.h>", "#include <arm_acle.h>",
           "#include <stdint.h>", "#include <string.h>", ""]
    out += [reference(i, w) for i, w in enumerate(wrappers)]
    out.append("const NhWrapper nh_wrappers[] = {")
    for i, w in enumerate(wrappers):
        arguments = [value(c) for c in w.c_parameters] + ["{NH_NONE, 0, 0}"] * (
            4 - len(w.c_parameters))
        out.append('  {"%s", "%s", r%d, %d, %s, %s, {%s}},' % (
            w.name, w.family, i, len(w.c_parameters),
            EFFECTS.get(w.intrinsic, getattr(w, "effect", "NH_PLAIN")),
            value(w.c_return), ", ".join(arguments)))
    out.append("};")
    out.append("const unsigned nh_wrapper_count = %d;" % len(wrappers))
    inputs = {}
    for build, entries in builds:
        for w, test, fixed in entries:
            out.append("void %s(const unsigned char *, unsigned char *);" % test)
            if fixed is not None and fixed not in inputs:
                inputs[fixed] = "nh_input%d" % len(inputs)
                out.append("static const unsigned char %s[%d] = {%s};" % (
                    inputs[fixed], len(fixed), ",".join(str(byte) for byte in fixed)))
        out.append("static const NhEntry %s_entries[] = {" % build)
        out += ["  {%d, %s, %s}," % (index[w.name], test, inputs[fixed] if fixed else "0")
                for w, test, fixed in entries]
        out.append("};")
    out.append("const NhBuild nh_builds[] = {")
    out += ['  {"%s", %s_entries, %d},' % (b, b, len(e)) for b, e in builds]
    out.append("};")
    out.append("const unsigned nh_build_count = %d;" % len(builds))
    return "\n".join(out) + "\n"


class NeonRunner(run_target.Runner):
    def build_object(self, platform, cpu, opt, reach, name, tables):
        output = os.path.join(self.work, name + ".o")
        command = [self.options.maker, "--platform", str(platform), "--cpu", str(cpu), "--opt",
                   str(opt), "--prefix", name, "--output", output]
        if CPU_LACKS[cpu]:
            command += ["--without-features", ",".join(sorted(CPU_LACKS[cpu]))]
        if reach == "d":
            command.append("--declare")
        self.run(command + tables)
        return output

    def build_direct(self, target, wrappers):
        """The Neon modules of the target compiled as they are, with test functions."""
        with open("direct.ll", "w") as source:
            source.write(direct_tests(wrappers))
        modules = [self.options.modules[m] for m in target["tables"]]
        self.run([self.tool("llvm-link"), "direct.ll"] + modules + ["-o", "direct.bc"])
        self.run([self.clang, "--target=" + target["triple"]] + target["direct"] +
                 ["-O2", "-Wno-override-module", "-c", "direct.bc", "-o", "direct.o"])
        return os.path.join(self.work, "direct.o")

    def run_harness_table(self, triple, cflags, emulator, table, objects):
        """Compiles the generated half of the harness (table) and neon_harness.c, links them
        with the test objects and runs the harness under the emulator; a Failure unless
        every comparison matched."""
        with open("neon_table.c", "w") as source:
            source.write(table)
        flags = ["--target=" + triple] + cflags + self.harness_flags() + ["-I", HERE]
        if self.options.full:
            flags.append("-DNH_MIXED_CASES=768")
        self.run([self.clang] + flags + ["-c", "neon_table.c", "-o", "neon_table.o"])
        self.run([self.clang] + flags + ["-c", os.path.join(HERE, "neon_harness.c"), "-o",
                                         "neon_harness.o"])
        self.link_with_driver(["--target=" + triple, "-static", "neon_harness.o", "neon_table.o"] +
                              objects + ["-o", "harness"])
        result = self.run(emulator + [os.path.join(self.work, "harness")], check=False,
                          timeout=600)
        print(result.stdout, end="")
        if result.returncode != 0 or "neon-harness:" not in result.stdout:
            raise run_target.Failure("the harness failed (exit status %d)" % result.returncode)

    def main(self):
        target = TARGETS[self.options.target]
        if not shutil.which(target["emulator"][0]):
            print("SKIPPED: %s is not installed" % target["emulator"][0])
            return run_target.SKIP
        if not os.path.isdir("/usr/" + target["triple"]):
            print("SKIPPED: no C library for %s" % target["triple"])
            return run_target.SKIP
        self.enter_fresh_work_directory()
        started = time.monotonic()
        try:
            by_module = read_tables(self.options.tables)
            wrappers = [w for m in target["tables"] for w in by_module[m]]
            tables = [self.options.tables[m] for m in target["tables"]]
            builds = [("p%dc%do%d%s" % b, b) for b in target["builds"]]
            with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                objects = list(pool.map(
                    lambda b: self.build_object(*b[1], b[0], tables), builds))
            members = [(name, selected(wrappers, cpu)) for name, (_, cpu, _, _) in builds]
            objects.append(self.build_direct(target, wrappers))
            members.append(("direct", wrappers))
            table = harness_source(wrappers, [
                (name, [(w, "%s_%s" % (name, w.name), None) for w in m]) for name, m in members])
            self.run_harness_table(target["triple"], target["cflags"], target["emulator"], table,
                                   objects)
            direct_only = [w.name for w in wrappers if not any(w in m for _, m in members[:-1])]
            if direct_only:
                print("run by the direct build only (no CPU code has their features): %d: %s" % (
                    len(direct_only), " ".join(direct_only)))
        except run_target.Failure as failure:
            print("FAILED %s: %s" % (self.options.target, failure))
            return 1
        print("%s passed in %.1fs" % (self.options.target, time.monotonic() - started))
        return 0


def parse_options(description, add_arguments=lambda parser: None):
    """The options both Neon runners take, and those add_arguments adds."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--maker", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--llvm-bin", required=True)
    parser.add_argument("--clang", required=True)
    parser.add_argument("--linker", choices=["tools", "zelto"], default="tools")
    parser.add_argument("--library", help="libzelto, for --linker zelto")
    parser.add_argument("--full", action="store_true")
    parser.add_argument("--verbose", action="store_true")
    add_arguments(parser)
    options = parser.parse_args()
    options.generator = None
    options.maker = os.path.abspath(options.maker)
    return options


def main():
    def add_arguments(parser):
        parser.add_argument("--target", required=True, choices=sorted(TARGETS))
        parser.add_argument("--modules", nargs=3, required=True,
                            help="the Neon module bitcode of module types 0, 1, 2")
        parser.add_argument("tables", nargs=3,
                            help="the signature tables of module types 0, 1, 2")

    options = parse_options(__doc__.splitlines()[0], add_arguments)
    options.tables = [os.path.abspath(t) for t in options.tables]
    options.modules = [os.path.abspath(m) for m in options.modules]
    return NeonRunner(options).main()


if __name__ == "__main__":
    sys.exit(main())
