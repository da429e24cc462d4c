#!/usr/bin/env python3
"""Checks that a shared library exports exactly the zelto_ functions its header declares."""
import re
import subprocess
import sys

header, library = sys.argv[1], sys.argv[2]
with open(header) as f:
    text = re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S)
declared = set(re.findall(r"ZELTO_API\s[^;(]*?\b(zelto_\w+)\s*\(", text))

nm = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                    capture_output=True, text=True).stdout
exported = set()
for line in nm.splitlines():
    parts = line.split()
    if len(parts) >= 3:
        exported.add(parts[2].split("@")[0])

missing = sorted(declared - exported)
extra = sorted(exported - declared)
if missing:
    print("declared but not exported:", " ".join(missing))
if extra:
    print("exported but not declared:", " ".join(extra[:50]), "..." if len(extra) > 50 else "")
print(f"{len(declared)} declared, {len(exported)} exported")
sys.exit(1 if missing or extra else 0)
