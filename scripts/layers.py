#!/usr/bin/env python3
"""Checks the include graph against the layer order, and that outputs are opened in one place.

Layers, lowest first: text < time < io < cmdline < sqlite_store < timeline < tool; a file may
include only files of its own layer or of a layer below it. Tests live in tests/<area> and
belong to the layer of that area (tests/e2e, bench and fuzz sit above the tool). Lists every include
that points up and every include cycle between layers: these fail (exit status 1). Include
cycles between modules of one layer (a module is a .h/.cpp pair) are listed too, for a look:
they break no layer.

Every file a run writes or removes is opened, made and removed by framework/io/qz_output_file
(open_output_file, open_output_file_at, made_file::remove, open_folder_made): the layers above
io (cmdline, sqlite_store, timeline, tool) open no file for writing, and remove none, by name or
any other way. Each call that would is listed and fails, but for the few in modules that no
action reaches, allowed below by name with the reason. Run from anywhere: python3 scripts/layers.py
"""

import os
import re
import sys

LAYERS = ["text", "time", "io", "cmdline", "sqlite_store", "timeline", "tool", "e2e"]
SOURCE_ROOTS = {
    "framework/text": "text",
    "framework/time": "time",
    "framework/io": "io",
    "framework/cmdline": "cmdline",
    "sqlite_store": "sqlite_store",
    "timeline": "timeline",
    "tool": "tool",
    "bench": "e2e",
    "fuzz": "e2e",
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    """Layer name of a repository-relative path, or None when it belongs to no layer."""
    if path.startswith("tests/"):
        area = path.split("/")[1]
        return area if area in LAYERS else None
    for root, layer in SOURCE_ROOTS.items():
        if path.startswith(root + "/"):
            return layer
    return None


def collect(repo):
    """Map of every source file to the repository files it includes."""
    edges = {}
    for top in ["framework", "sqlite_store", "timeline", "tool", "tests", "bench", "fuzz"]:
        for folder, _, names in os.walk(os.path.join(repo, top)):
            for name in names:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), repo)
                with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as f:
                    targets = INCLUDE.findall(f.read())
                edges[path] = [t for t in targets if os.path.exists(os.path.join(repo, t))]
    return edges


def cycles(graph):
    """Strongly connected components of more than one node (Tarjan), each sorted."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in graph.get(node, ()):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


# The calls that open a file for writing, make a folder or remove a file other than through
# framework/io/qz_output_file, each with what it does.
OUTPUT_CALLS = [
    (re.compile(r"\bcreate_new_utf8\("), "creates a file"),
    (re.compile(r"\bopen_append(_utf8)?\("), "opens a file for appending"),
    (re.compile(r"\bopen_entry_at\([^;]*O_(RDWR|WRONLY|CREAT)"), "opens a file for writing"),
    (re.compile(r"\bwrite_access\s*=\s*true"), "opens a file for writing"),
    (re.compile(r"\b(std|uni)::ofstream\b"), "opens a file stream for writing"),
    (re.compile(r"\bfopen\([^;]*\"[wa+]"), "opens a C stream for writing"),
    (re.compile(r"\b(open_cfile(_write)?|save_as(_utf8)?|save_memory_to_file|write_file_make_dirs)\("),
     "writes a file by name"),
    (re.compile(r"(^|[^\w:])(::)?(open|openat|creat)\([^;]*O_(WRONLY|RDWR|CREAT|TRUNC)"), "opens a file for writing"),
    (re.compile(r"(^|[^\w:.>])(::)?(unlink|unlinkat|rmdir)\("), "removes a file"),
    (re.compile(r"\b(remove_file|rename_file|remove_entry|remove_folder)\("), "removes or renames a file"),
    (re.compile(r"\bstd::remove\([^,()]*\)"), "removes a file"),
    (re.compile(r"\bstd::filesystem::(remove|remove_all|rename)\("), "removes or renames a file"),
    (re.compile(r"\bmake_dir_path\("), "makes folders on another reading of a name"),
]
OUTPUT_LAYERS = ["framework/cmdline", "sqlite_store", "timeline", "tool"]
# (file, what the call does): why it may stand there.
OUTPUT_CALLS_ALLOWED = {
    ("framework/cmdline/qz_secure_delete.cpp", "removes or renames a file"):
        "secure deletion, which no action reaches, removes through the folder it opened",
}


def output_calls(repo):
    """Every call above the io layer that writes or removes a file outside the one place."""
    found = []
    for top in OUTPUT_LAYERS:
        for folder, _, names in os.walk(os.path.join(repo, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), repo)
                with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as f:
                    lines = f.read().split("\n")
                for number, line in enumerate(lines, 1):
                    code = line.split("//", 1)[0]
                    for pattern, does in OUTPUT_CALLS:
                        if pattern.search(code) and (path, does) not in OUTPUT_CALLS_ALLOWED:
                            found.append(f"{path}:{number}: {does} outside framework/io/qz_output_file: {line.strip()}")
    return found


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    outputs = output_calls(repo)
    edges = collect(repo)
    upward = []
    layer_graph, module_graph = {}, {}
    for source, targets in sorted(edges.items()):
        from_layer = layer_of(source)
        from_module = os.path.splitext(source)[0]
        for target in targets:
            to_layer = layer_of(target)
            if from_layer and to_layer:
                if LAYERS.index(to_layer) > LAYERS.index(from_layer):
                    upward.append(f"{source} ({from_layer}) -> {target} ({to_layer})")
                if from_layer != to_layer:
                    layer_graph.setdefault(from_layer, set()).add(to_layer)
            to_module = os.path.splitext(target)[0]
            if to_module != from_module:
                module_graph.setdefault(from_module, set()).add(to_module)
    layer_cycles = cycles(layer_graph)
    module_cycles = cycles(module_graph)
    for line in upward:
        print("upward include:", line)
    for component in layer_cycles:
        print("layer cycle:", " <-> ".join(component))
    for component in module_cycles:
        print("module cycle within a layer:", " <-> ".join(component))
    for line in outputs:
        print("output:", line)
    print(f"{len(upward)} upward includes, {len(layer_cycles)} layer cycles "
          f"({len(module_cycles)} module cycles within a layer), {len(outputs)} outputs opened elsewhere")
    return 1 if upward or layer_cycles or outputs else 0


if __name__ == "__main__":
    sys.exit(main())
