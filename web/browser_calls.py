"""Makes, from the list of the browser's calls (browser_calls.txt), their C declarations, the
module's JavaScript side of each, and the names of the calls that may suspend the module."""

import argparse
import pathlib

C_TYPES = {"bool": "bool", "int": "int", "void": "void"}


def read_calls(path):
    calls = []
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        words, promise = line.split("|", 1)
        name, returns, failed, answer, *arguments = words.split()
        if returns not in C_TYPES:
            raise SystemExit(f"{path}: {name} gives {returns}, not one of {', '.join(C_TYPES)}")
        calls.append({"name": name, "returns": returns, "failed": failed, "answer": answer,
                      "arguments": [argument.split(":") for argument in arguments],
                      "promise": promise.strip()})
    return calls


def c_parameters(arguments):
    kinds = {
        "int": lambda name: [f"int {name}"],
        "string": lambda name: [f"const char* {name}", f"std::size_t {name}_length"],
        "bytes": lambda name: [f"char* {name}", f"std::size_t {name}_size"],
        "const_bytes": lambda name: [f"const char* {name}", f"std::size_t {name}_size"],
    }
    return [parameter for name, kind in arguments for parameter in kinds[kind](name)]


def js_parameters(arguments):
    kinds = {"int": [""], "string": ["", "_length"], "bytes": ["", "_size"],
             "const_bytes": ["", "_size"]}
    return [name + suffix for name, kind in arguments for suffix in kinds[kind]]


def js_value(name, kind):
    if kind == "string":
        return f"UTF8ToString({name}, {name}_length)"
    if kind in ("bytes", "const_bytes"):
        return f"HEAPU8.subarray({name}, {name} + {name}_size)"
    return name


def header(calls):
    lines = ["// Made by web/browser_calls.py from web/browser_calls.txt: the page's side of each call",
             "// of the browser's files, given to the module by the worker.",
             "#pragma once", "", "#include <cstddef>", "", 'extern "C" {']
    for call in calls:
        lines.append(f"/// {call['promise'][0].upper()}{call['promise'][1:]}.")
        lines.append(f"{C_TYPES[call['returns']]} browser_{call['name']}("
                     f"{', '.join(c_parameters(call['arguments']))});")
    lines.append("}")
    return "\n".join(lines) + "\n"


def library(calls):
    lines = ["// Made by web/browser_calls.py from web/browser_calls.txt: each call of the browser's",
             "// files, answered by the worker's files through $browserCall (web/browser_files.js).",
             "mergeInto(LibraryManager.library, {"]
    for call in calls:
        name = f"browser_{call['name']}"
        values = ", ".join(js_value(argument, kind) for argument, kind in call["arguments"])
        failed = "undefined" if call["returns"] == "void" else call["failed"]
        give = "" if call["returns"] == "void" else "return "
        lines += [f"  {name}__deps: ['$browserCall'],",
                  f"  {name}: function ({', '.join(js_parameters(call['arguments']))}) {{",
                  f"    {give}browserCall(function (files) {{ return files.{call['answer']}({values}); }}, "
                  f"{failed});",
                  "  },"]
    lines.append("});")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--list", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--imports", required=True, help="the file to take the calls' names")
    options = parser.parse_args()
    calls = read_calls(options.list)
    for path, text in ((options.header, header(calls)), (options.library, library(calls)),
                       (options.imports, ",".join(f"browser_{c['name']}" for c in calls))):
        path = pathlib.Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        # Left as it is when unchanged, so that nothing is built again for nothing.
        if not path.exists() or path.read_text(encoding="utf-8") != text:
            path.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
