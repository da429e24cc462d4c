#!/usr/bin/env python3
"""Writes a large C program for the pipeline benchmark's memory and compile-time runs.

The program is a few hundred thousand lines of ordinary C in the shape of a real code base:
units of records, pools and tables with small static helpers the inliner takes, loops over
arrays and strings, switch-heavy state machines, floating-point statistics, sorting, function
pointer tables, and calls between units. The same arguments give the same text.

    gen_large_program.py --units 1000 --out large_program.c
"""
import argparse
import random


def unit(r, k, units):
    """One unit's text: its types, data and functions, as a list of lines."""
    out = []
    emit = out.append
    fields = r.randint(3, 7)
    emit(f"/* ---- unit {k} ---- */")
    emit(f"typedef struct rec{k} {{")
    emit("  int id;")
    emit("  int count;")
    for f in range(fields):
        emit(f"  {r.choice(['int', 'unsigned', 'double', 'float', 'long'])} f{f};")
    emit("  unsigned char tag[16];")
    emit(f"  struct rec{k} *next;")
    emit(f"}} rec{k};")
    emit("")
    pool = r.choice([16, 32, 64, 128])
    emit(f"static rec{k} pool{k}[{pool}];")
    emit(f"static int used{k};")
    table = r.choice([16, 32, 64])
    emit(f"static const int table{k}[{table}] = {{")
    for row in range(0, table, 8):
        emit("  " + ", ".join(str(r.randint(-999, 999)) for _ in range(8)) + ",")
    emit("};")
    emit("")

    emit(f"static inline int clamp{k}(int v, int lo, int hi) {{")
    emit("  if (v < lo)")
    emit("    return lo;")
    emit("  if (v > hi)")
    emit("    return hi;")
    emit("  return v;")
    emit("}")
    emit("")

    emit(f"static unsigned hash{k}(const unsigned char *s, size_t n) {{")
    emit(f"  unsigned h = {r.randint(1, 2**31)}u;")
    emit("  for (size_t i = 0; i < n; ++i) {")
    emit("    h ^= s[i];")
    emit(f"    h *= {r.choice(['16777619u', '2654435761u', '40503u'])};")
    emit("  }")
    emit("  return h;")
    emit("}")
    emit("")

    emit(f"static rec{k} *find{k}(int id) {{")
    emit(f"  for (int i = 0; i < used{k}; ++i) {{")
    emit(f"    if (pool{k}[i].id == id)")
    emit(f"      return &pool{k}[i];")
    emit("  }")
    emit("  return 0;")
    emit("}")
    emit("")

    emit(f"int insert{k}(int id, const char *name) {{")
    emit(f"  rec{k} *found = find{k}(id);")
    emit("  if (found) {")
    emit("    found->count++;")
    emit("    return found->count;")
    emit("  }")
    emit(f"  if (used{k} >= {pool})")
    emit("    return -1;")
    emit(f"  rec{k} *slot = &pool{k}[used{k}++];")
    emit(f"  memset(slot, 0, sizeof *slot);")
    emit("  slot->id = id;")
    emit("  slot->count = 1;")
    emit("  size_t length = strlen(name);")
    emit("  if (length > sizeof slot->tag)")
    emit("    length = sizeof slot->tag;")
    emit("  memcpy(slot->tag, name, length);")
    for f in range(fields):
        emit(f"  slot->f{f} = {r.randint(0, 99)} + id % {r.randint(2, 17)};")
    emit(f"  slot->next = used{k} > 1 ? &pool{k}[used{k} - 2] : 0;")
    emit(f"  return (int)(hash{k}(slot->tag, length) % {r.randint(97, 9973)}u);")
    emit("}")
    emit("")

    # A state machine over input words with calls into earlier units.
    cases = r.randint(6, 16)
    emit(f"int process{k}(const int *data, int n) {{")
    emit("  int acc = 0;")
    emit("  int state = 0;")
    emit("  for (int i = 0; i < n; ++i) {")
    emit(f"    int word = data[i] ^ table{k}[i & {table - 1}];")
    emit(f"    switch ((word + state) & {cases - 1 if cases & (cases - 1) == 0 else 15}) {{")
    for c in range(cases):
        emit(f"    case {c}:")
        kind = r.randint(0, 5)
        if kind == 0 and k > 0:
            other = r.randint(max(0, k - 40), k - 1)
            emit(f"      acc += lookup{other}(word);")
        elif kind == 1:
            emit(f"      acc = acc * {r.randint(3, 31)} + word;")
            emit(f"      state = clamp{k}(state + {r.randint(1, 5)}, 0, {r.randint(8, 40)});")
        elif kind == 2:
            emit(f"      acc ^= word << {r.randint(1, 7)};")
        elif kind == 3:
            emit("      if (word > acc)")
            emit(f"        acc = word - {r.randint(1, 100)};")
            emit("      else")
            emit(f"        acc += {r.randint(1, 100)};")
        elif kind == 4 and k > 0:
            other = r.randint(max(0, k - 40), k - 1)
            emit(f"      acc += checksum{other}((const unsigned char *)&data[i], sizeof data[i]);")
        else:
            emit(f"      state = (state * {r.randint(2, 9)} + word) & 255;")
        emit("      break;")
    emit("    default:")
    emit(f"      acc -= state + {r.randint(1, 50)};")
    emit("      break;")
    emit("    }")
    emit("  }")
    emit("  return acc + state;")
    emit("}")
    emit("")

    emit(f"int lookup{k}(int key) {{")
    emit(f"  int index = clamp{k}(key & {table - 1}, 0, {table - 1});")
    emit(f"  int value = table{k}[index];")
    emit(f"  rec{k} *rec = find{k}(key % {pool});")
    emit("  if (rec)")
    emit("    value += rec->count;")
    emit("  return value;")
    emit("}")
    emit("")

    emit(f"unsigned checksum{k}(const unsigned char *bytes, size_t n) {{")
    emit(f"  return hash{k}(bytes, n) ^ (unsigned)table{k}[n & {table - 1}];")
    emit("}")
    emit("")

    # Floating-point statistics over an array.
    emit(f"double stats{k}(const double *v, int n, double *spread) {{")
    emit("  double sum = 0.0;")
    emit("  double low = v[0];")
    emit("  double high = v[0];")
    emit("  for (int i = 0; i < n; ++i) {")
    emit(f"    double x = v[i] * {r.uniform(0.5, 2.0):.4f};")
    emit("    sum += x;")
    emit("    if (x < low)")
    emit("      low = x;")
    emit("    if (x > high)")
    emit("      high = x;")
    emit("  }")
    emit("  double mean = sum / n;")
    emit("  double var = 0.0;")
    emit("  for (int i = 0; i < n; ++i) {")
    emit("    double d = v[i] - mean;")
    emit("    var += d * d;")
    emit("  }")
    emit("  *spread = sqrt(var / n) + fabs(high - low);")
    emit("  return mean;")
    emit("}")
    emit("")

    emit(f"void sort{k}(int *a, int n) {{")
    emit("  for (int i = 1; i < n; ++i) {")
    emit("    int key = a[i];")
    emit("    int j = i - 1;")
    cmp = r.choice(["a[j] > key", "a[j] < key", "(a[j] ^ key) > 0 && a[j] > key"])
    emit(f"    while (j >= 0 && {cmp}) {{")
    emit("      a[j + 1] = a[j];")
    emit("      --j;")
    emit("    }")
    emit("    a[j + 1] = key;")
    emit("  }")
    emit("}")
    emit("")

    # A character-class parser.
    emit(f"int parse{k}(const char *s, int *values, int capacity) {{")
    emit("  int count = 0;")
    emit("  int current = 0;")
    emit("  int digits = 0;")
    emit("  for (const char *p = s; *p; ++p) {")
    emit("    char c = *p;")
    emit("    if (c >= '0' && c <= '9') {")
    emit("      current = current * 10 + (c - '0');")
    emit("      ++digits;")
    emit(f"    }} else if (c == '{r.choice([',', ';', ':', '|'])}' || c == ' ') {{")
    emit("      if (digits && count < capacity)")
    emit("        values[count++] = current;")
    emit("      current = 0;")
    emit("      digits = 0;")
    emit("    } else if (c == '-') {")
    emit("      current = -current;")
    emit("    } else {")
    emit(f"      current ^= c * {r.randint(3, 97)};")
    emit("    }")
    emit("  }")
    emit("  if (digits && count < capacity)")
    emit("    values[count++] = current;")
    emit("  return count;")
    emit("}")
    emit("")

    # Operations through a table of function pointers.
    ops = r.randint(3, 6)
    for o in range(ops):
        emit(f"static int op{k}_{o}(int v) {{")
        expr = r.choice(["v * {a} + {b}", "(v >> {c}) ^ {b}", "v - {b} * (v & {c})", "(v + {a}) % {d}"])
        emit("  return " + expr.format(a=r.randint(2, 9), b=r.randint(1, 999), c=r.randint(1, 5),
                                       d=r.randint(7, 101)) + ";")
        emit("}")
        emit("")
    emit(f"static int (*const ops{k}[{ops}])(int) = {{" + ", ".join(f"op{k}_{o}" for o in range(ops)) + "};")
    emit(f"int apply{k}(int op, int v) {{")
    emit(f"  if (op < 0 || op >= {ops})")
    emit("    return v;")
    emit(f"  return ops{k}[op](v);")
    emit("}")
    emit("")

    # Matrix and vector kernels the vectorisers see.
    emit(f"void blend{k}(float *out, const float *a, const float *b, int n, float t) {{")
    emit("  for (int i = 0; i < n; ++i)")
    emit(f"    out[i] = a[i] * (1.0f - t) + b[i] * t + {r.uniform(-1, 1):.3f}f;")
    emit("}")
    emit("")
    emit(f"long dot{k}(const int *a, const int *b, int n) {{")
    emit("  long sum = 0;")
    emit("  for (int i = 0; i < n; ++i)")
    emit("    sum += (long)a[i] * b[i];")
    emit("  return sum;")
    emit("}")
    emit("")

    # A driver that ties the unit together.
    emit(f"int run{k}(int seed) {{")
    emit(f"  int data[{r.choice([16, 32, 64])}];")
    emit("  int n = (int)(sizeof data / sizeof data[0]);")
    emit("  for (int i = 0; i < n; ++i)")
    emit(f"    data[i] = apply{k}(i % {ops}, seed + i * {r.randint(3, 19)});")
    emit(f"  sort{k}(data, n);")
    emit("  char text[64];")
    emit("  snprintf(text, sizeof text, \"%d,%d,%d\", data[0], data[n / 2], data[n - 1]);")
    emit("  int values[8];")
    emit(f"  int count = parse{k}(text, values, 8);")
    emit(f"  insert{k}(seed, text);")
    emit("  double samples[8];")
    emit("  for (int i = 0; i < 8; ++i)")
    emit("    samples[i] = i < count ? values[i] : seed * 0.5;")
    emit("  double spread = 0.0;")
    emit(f"  double mean = stats{k}(samples, 8, &spread);")
    emit(f"  int result = process{k}(data, n) + (int)mean + (int)spread;")
    if k > 0:
        emit(f"  result += run{r.randint(max(0, k - 10), k - 1)}(seed + 1) & 7;")
    emit("  return result;")
    emit("}")
    emit("")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--units", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    r = random.Random(args.seed)
    lines = [
        "/* Generated by gen_large_program.py: do not edit. */",
        "#include <math.h>",
        "#include <stddef.h>",
        "#include <stdio.h>",
        "#include <string.h>",
        "",
    ]
    # Every unit may call the ones before it; the prototypes come first, as headers would.
    for k in range(args.units):
        lines.append(f"int lookup{k}(int key); unsigned checksum{k}(const unsigned char *bytes, size_t n); "
                     f"int run{k}(int seed);")
    lines.append("")
    for k in range(args.units):
        lines.extend(unit(r, k, args.units))
    lines.append("int main(int argc, char **argv) {")
    lines.append("  int total = 0;")
    lines.append(f"  for (int k = 0; k < {min(args.units, 50)}; ++k)")
    lines.append(f"    total += run{args.units - 1}(argc + k);")
    lines.append("  printf(\"%d\\n\", total);")
    lines.append("  return 0;")
    lines.append("}")
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
