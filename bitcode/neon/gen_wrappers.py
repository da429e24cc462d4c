#!/usr/bin/env python3
"""Generates the C source of one Arm Neon wrapper module and its signature table.

  gen_wrappers.py --clang CLANG --list wrappers.txt --module N --output-dir DIR

Each name of the module's list (wrappers.txt) becomes a one-line C function that calls the
ACLE intrinsic of the same name. The signature of every intrinsic is read from clang's own
arm_neon.h, arm_fp16.h and arm_acle.h: functions from clang's JSON dump of the headers'
declarations, macro-defined intrinsics from the declarations in their macro bodies. Writes
into DIR:

  <stem>.c      the wrappers, compiled by clang into the module's bitcode
  <stem>.flags  clang's target flags for that compilation (a response file)
  <stem>.tsv    one row per wrapper: name, intrinsic, the wrapper's own target features
                (LLVM's names), the header's target attribute, the C and LLVM return and
                parameter types (finish_wrappers and the tests read it)
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys

HEADERS = ["arm_neon.h", "arm_fp16.h", "arm_acle.h"]

# How each module is compiled. For the 32-bit module some intrinsics exist only when the
# whole translation unit has a richer FPU, so the headers are read once per FPU, poorest
# first: a name takes the features of the first FPU that declares it. The AArch64 headers
# put a target attribute on every intrinsic instead, so one reading is enough there.
MODULES = {
    0: dict(triple="armv7a-none-linux-gnueabihf",
            readings=[([], ["-mfpu=neon"]), (["fp16"], ["-mfpu=neon-fp16"]),
                      (["vfp4"], ["-mfpu=neon-vfpv4"])],
            flags=["-mfpu=neon-vfpv4"]),
    1: dict(triple="aarch64-none-linux-gnu", readings=[([], ["-march=armv8-a"])],
            flags=["-march=armv8-a", "-mno-outline-atomics"]),
    2: dict(triple="aarch64-none-linux-gnu", readings=[([], ["-march=armv8-a"])],
            flags=["-march=armv8-a", "-mno-outline-atomics"]),
}

# Every wrapper needs Neon; these are the features beyond it, by the names of the headers'
# target attributes. The ARMv8.1 intrinsics of the list are the rounding doubling
# multiply-accumulates, which need only RDM.
HEADER_FEATURES = {"neon": None, "fullfp16": "fullfp16", "dotprod": "dotprod", "aes": "aes",
                   "sha2": "sha2", "crc": "crc", "v8.1a": "rdm"}
BASE_FEATURE = "neon"

# Names that are not ACLE intrinsics: the AArch64 floating-point control register. The
# asm statements are volatile so that a read is never moved across a write.
SPECIAL = {
    "get_fpcr": ("uint64_t", [], "uint64_t value; __asm__ __volatile__(\"mrs %0, fpcr\" : "
                                 "\"=r\"(value)); return value;"),
    "set_fpcr": ("void", ["uint64_t"], "__asm__ __volatile__(\"msr fpcr, %0\" : : "
                                       "\"r\"(p0));"),
}

# Macro-defined loads and stores declare no type for their pointer: a pointer to the
# element type of the name's suffix (const for the loads).
POINTER_MACROS = {"vld1": "const ", "vld1q": "const ", "vst1": "", "vst1q": ""}
ELEMENT_TYPES = {"s8": "int8_t", "s16": "int16_t", "s32": "int32_t", "s64": "int64_t",
                 "u8": "uint8_t", "u16": "uint16_t", "u32": "uint32_t", "u64": "uint64_t",
                 "f16": "float16_t", "f32": "float32_t", "f64": "float64_t"}

SCALAR_LLVM = {"int8_t": "i8", "uint8_t": "i8", "int16_t": "i16", "uint16_t": "i16",
               "int32_t": "i32", "uint32_t": "i32", "int64_t": "i64", "uint64_t": "i64",
               "float16_t": "half", "float32_t": "float", "float64_t": "double",
               "float": "float", "double": "double", "void": "void"}
VECTOR_TYPE = re.compile(r"^(u?int|float|poly)(8|16|32|64)x(\d+)_t$")


class Error(Exception):
    pass


def read_list(path, module):
    """The module's prefix, source stem and names, in list order."""
    names, header, current = [], None, None
    for line in open(path):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "module":
            current = int(words[1])
            if current == module:
                header = (words[2], words[3])
            continue
        if current != module:
            continue
        base, suffixes = words[0], words[1:]
        names += [(base, s) for s in suffixes] if suffixes else [(base, None)]
    if header is None:
        raise Error("module %d is not in %s" % (module, path))
    return header[0], header[1], names


def llvm_type(c_type):
    """The LLVM type of a C parameter or result type, with the extension attribute of small
    integers."""
    c_type = c_type.strip()
    if c_type.endswith("*"):
        return "ptr"
    match = VECTOR_TYPE.match(c_type)
    if match:
        kind, bits, lanes = match.groups()
        element = {"16": "half", "32": "float", "64": "double"}[bits] if kind == "float" \
            else "i" + bits
        return "<%s x %s>" % (lanes, element)
    if c_type not in SCALAR_LLVM:
        raise Error("no LLVM type for the C type %r" % c_type)
    llvm = SCALAR_LLVM[c_type]
    if llvm in ("i8", "i16"):
        return ("zeroext " if c_type.startswith("u") else "signext ") + llvm
    return llvm


class HeaderReading:
    """The intrinsics the headers declare for one set of flags: functions with their types
    and target attributes, and macro definitions."""

    def __init__(self, clang, triple, flags):
        # The headers are read from standard input.
        probe = "".join("#include <%s>\n" % h for h in HEADERS)
        args = [clang, "--target=" + triple] + flags + ["-ffreestanding", "-x", "c"]
        dump = subprocess.run(args + ["-fsyntax-only", "-Xclang", "-ast-dump=json", "-"],
                              input=probe.encode(), check=True, stdout=subprocess.PIPE).stdout
        self.functions = self.read_functions(json.loads(
            dump, object_pairs_hook=collections.OrderedDict))
        defines = subprocess.run(args + ["-E", "-dM", "-"], input=probe, check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
        self.macros = {}
        for line in defines.splitlines():
            match = re.match(r"#define (\w+)\(([^)]*)\) (.*)$", line)
            if match:
                self.macros[match.group(1)] = (match.group(2), match.group(3))

    @staticmethod
    def read_functions(tree):
        """name -> (C type text, target attribute text or None). The dump names a location's
        file only where it changes, so the walk follows the locations in dump order to know
        which header a target attribute's offsets point into."""
        current = {"file": None}
        texts = {}

        def follow(node):
            if isinstance(node, dict):
                if "offset" in node:
                    if "file" in node:
                        current["file"] = node["file"]
                    node["_file"] = current["file"]
                for key, value in node.items():
                    if key != "includedFrom":
                        follow(value)
            elif isinstance(node, list):
                for value in node:
                    follow(value)

        functions = {}
        for node in tree.get("inner", []):
            follow(node)
            if node.get("kind") != "FunctionDecl" or "name" not in node:
                continue
            attribute = None
            for inner in node.get("inner", []):
                if inner.get("kind") == "TargetAttr":
                    begin, end = inner["range"]["begin"], inner["range"]["end"]
                    path = begin["_file"]
                    if path not in texts:
                        texts[path] = open(path, "rb").read()
                    attribute = texts[path][begin["offset"]:end["offset"] + end["tokLen"]].decode()
            functions[node["name"]] = (node["type"]["qualType"], attribute)
        return functions


def function_signature(type_text):
    match = re.match(r"^(.*?)\s*\((.*)\)$", type_text)
    if not match:
        raise Error("cannot read the function type %r" % type_text)
    params = [p.strip() for p in match.group(2).split(",")] if match.group(2).strip() else []
    return match.group(1).strip(), [p for p in params if p != "void"]


def attribute_features(attribute):
    """target("a,b") -> ["a", "b"]."""
    if not attribute:
        return []
    match = re.match(r'^target\("([^"]*)"\)$', attribute)
    if not match:
        raise Error("cannot read the target attribute %r" % attribute)
    return match.group(1).split(",")


def macro_signature(base, suffix, name, parameters, body, functions):
    """The return and parameter types a macro's body declares for __ret and __pN, and the
    target features of what it calls."""
    count = len([p for p in parameters.split(",") if p.strip()])
    returned = re.search(r"\(\{\s*([\w ]+?)\s+__ret;", body)
    params = []
    for index in range(count):
        declared = re.search(r"([\w ]+?)\s+__\w+\s*=\s*__p%d;" % index, body)
        if declared:
            params.append(declared.group(1).strip())
        elif base in POINTER_MACROS and index == 0:
            params.append(POINTER_MACROS[base] + ELEMENT_TYPES[suffix] + " *")
        else:
            raise Error("the macro %s declares no type for parameter %d" % (name, index))
    features = set()
    # Arithmetic with C operators on half-precision vectors needs full fp16 support.
    if re.search(r"float16x\d+_t __ret;.*__s\d+ [-+*/] ", body):
        features.add("fullfp16")
    for called in set(re.findall(r"\b(\w+)\s*\(", body)):
        if called in functions:
            features.update(attribute_features(functions[called][1]))
        elif re.match(r"__builtin_neon_\w*f16", called):
            features.add("fullfp16")
    return (returned.group(1).strip() if returned else "void"), params, sorted(features)


def own_features(header_features, reading_features, name):
    result = list(reading_features)
    for feature in header_features:
        if feature not in HEADER_FEATURES:
            raise Error("%s: unknown target feature %r of the headers" % (name, feature))
        if HEADER_FEATURES[feature] and HEADER_FEATURES[feature] not in result:
            result.append(HEADER_FEATURES[feature])
    return ["+" + BASE_FEATURE] + ["+" + f for f in result]


def generate(options):
    prefix, stem, names = read_list(options.list, options.module)
    config = MODULES[options.module]
    os.makedirs(options.output_dir, exist_ok=True)
    readings = [(features, HeaderReading(options.clang, config["triple"], flags))
                for features, flags in config["readings"]]

    rows, lines = [], []
    for base, suffix in names:
        intrinsic = base + "_" + suffix if suffix else base
        name = prefix + intrinsic
        attribute = ""
        if intrinsic in SPECIAL:
            c_ret, c_params, body = SPECIAL[intrinsic]
            features = ["+" + BASE_FEATURE]
        else:
            for reading_features, reading in readings:
                if intrinsic in reading.functions:
                    type_text, attribute = reading.functions[intrinsic]
                    c_ret, c_params = function_signature(type_text)
                    features = own_features(attribute_features(attribute), reading_features, name)
                    attribute = attribute or ""
                    break
                if intrinsic in reading.macros:
                    c_ret, c_params, macro_features = macro_signature(
                        base, suffix, name, *reading.macros[intrinsic], reading.functions)
                    features = own_features(macro_features, reading_features, name)
                    if macro_features:
                        attribute = 'target("%s")' % ",".join(macro_features)
                    break
            else:
                raise Error("%s: clang's headers declare no intrinsic %s" % (name, intrinsic))
            arguments = ", ".join("p%d" % i for i in range(len(c_params)))
            call = "%s(%s)" % (intrinsic, arguments)
            body = ("%s;" if c_ret == "void" else "return %s;") % call
        declared = ", ".join("%s p%d" % (t, i) for i, t in enumerate(c_params)) or "void"
        attribute_text = "__attribute__((%s)) " % attribute if attribute else ""
        lines.append("%s%s %s(%s) { %s }" % (attribute_text, c_ret, name, declared, body))
        rows.append([name, intrinsic, ",".join(features), attribute, c_ret, "|".join(c_params),
                     llvm_type(c_ret), "|".join(llvm_type(t) for t in c_params)])

    with open(os.path.join(options.output_dir, stem + ".c"), "w") as source:
        source.write("/* Generated by gen_wrappers.py from wrappers.txt: the Arm Neon wrappers of "
                     "module type %d. */\n" % options.module)
        source.write("".join("#include <%s>\n" % h for h in HEADERS))
        source.write("\n".join(lines) + "\n")
    with open(os.path.join(options.output_dir, stem + ".flags"), "w") as flags:
        flags.write(" ".join(["--target=" + config["triple"]] + config["flags"]) + "\n")
    with open(os.path.join(options.output_dir, stem + ".tsv"), "w") as table:
        table.write("# name\tintrinsic\tfeatures\tattribute\tc_return\tc_parameters\t"
                    "llvm_return\tllvm_parameters\n")
        for row in rows:
            table.write("\t".join(row) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clang", required=True)
    parser.add_argument("--list", required=True)
    parser.add_argument("--module", type=int, required=True, choices=sorted(MODULES))
    parser.add_argument("--output-dir", required=True)
    try:
        generate(parser.parse_args())
    except (Error, subprocess.CalledProcessError) as error:
        print("gen_wrappers.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
