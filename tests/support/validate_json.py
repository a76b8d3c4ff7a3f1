#!/usr/bin/env python3
"""Checks JSON objects against a JSON Schema (Draft 2020-12), with Debian's python3-jsonschema.

    validate_json.py [--exact-keys] SCHEMA FILE...

Each FILE holds one JSON object per line (kelmaris-host --json writes one line a run).
--exact-keys also requires each object to have exactly the keys the schema's "properties"
lists: the schema lets a later version add fields, the tests do not let one go undocumented.
Exit status 0 when every object passes, 1 with one line per fault otherwise, 77 when
jsonschema is not installed (ctest's skip code).
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("validate_json: python3-jsonschema is not installed (scripts/bootstrap.sh installs it)",
          file=sys.stderr)
    sys.exit(77)


def main(argv):
    exact = "--exact-keys" in argv
    args = [a for a in argv if a != "--exact-keys"]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(args[0], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    keys = set(schema.get("properties", {}))
    faults = 0
    objects = 0
    for name in args[1:]:
        with open(name, "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8", errors="strict")
        except UnicodeDecodeError as e:
            print(f"{name}: not UTF-8: {e}")
            faults += 1
            continue
        for number, line in enumerate(text.splitlines(), 1):
            if not line.strip():
                continue
            objects += 1
            try:
                instance = json.loads(line)
            except json.JSONDecodeError as e:
                print(f"{name}:{number}: not JSON: {e}")
                faults += 1
                continue
            for error in sorted(validator.iter_errors(instance), key=str):
                where = "/".join(str(p) for p in error.absolute_path) or "(the object)"
                print(f"{name}:{number}: {where}: {error.message}")
                faults += 1
            if exact and isinstance(instance, dict) and set(instance) != keys:
                print(f"{name}:{number}: keys not in the schema: {sorted(set(instance) - keys)}, "
                      f"missing: {sorted(keys - set(instance))}")
                faults += 1
    if objects == 0:
        print("validate_json: no object to check")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
