#!/usr/bin/env python3
"""Refuses every call above the io layer that could write, make or remove a file.

Every file a run writes, and every file it made and removes, goes through
framework/io/qz_output_file: the layers above io (cmdline, sqlite_store, timeline, tool) open
no file for writing, make no folder and remove no file any other way. This reads what each of
their objects calls, the undefined symbols that nm lists, so that a call is refused however it
is spelled in the source (a variable of flags, a macro, a wrapper in a header): the system
calls and C library functions that open a file by name (for writing or reading, the symbol
cannot tell), make, link, remove or rename one; the C++ library's file streams and
std::filesystem's writers; SQLite's opens; and io's own opens that can write (the read opens,
uni::fileio::open_read* and qz_platform::open_read_only, are what the layers above take a file
by name with), writers by name, folder makers and removers. The few calls of modules that no
action reaches, or that open the store's own database, are allowed below by name with the
reason.

    output_rule.py [--nm NM] [--probe MODULE] FOLDER=FILE...

Each FILE is an object or a static library of the sources under FOLDER (framework/cmdline,
sqlite_store, timeline, tool); a module is named by FOLDER and its object's name
(tool/results_stream). Lists every call refused and ends with status 1 when there is one.
With --probe, MODULE is an object made to call each refused function: the status is 0 only
when every rule below refuses a call of it and nothing else is refused.
"""

import os
import re
import subprocess
import sys

# (what the calls do, the C functions by their symbol): one rule per symbol.
C_CALLS = [
    ("opens a file by name, for writing as well as reading",
     ["open", "open64", "openat", "openat64", "__open_2", "__open64_2", "__openat_2", "__openat64_2",
      "creat", "creat64", "fopen", "fopen64", "freopen", "freopen64"]),
    ("cuts a file by name", ["truncate", "truncate64"]),
    ("makes a file or a folder",
     ["mkdir", "mkdirat", "mknod", "mknodat", "mkfifo", "mkfifoat", "link", "linkat", "symlink", "symlinkat",
      "mkstemp", "mkstemp64", "mkostemp", "mkostemp64", "mkstemps", "mkstemps64", "mkostemps", "mkostemps64",
      "mkdtemp", "tmpfile", "tmpfile64"]),
    ("removes or renames a file", ["unlink", "unlinkat", "rmdir", "remove", "rename", "renameat", "renameat2"]),
    ("calls the kernel past every rule here", ["syscall"]),
    ("opens an SQLite database, made where it is missing", ["sqlite3_open", "sqlite3_open16", "sqlite3_open_v2"]),
]

# (what the calls do, the C++ functions): each a rule, matched against the symbol as `nm -C` shows
# it with the template arguments and the library's inline namespaces (__cxx11, _V2) left out. A name ending in "::" is a class, any member of which
# is refused; a name holding "(" the start of the overloads refused; any other name a function,
# all of its overloads refused.
CXX_CALLS = [
    ("uses a file stream, which opens for writing as well as reading",
     ["std::basic_filebuf::open", "std::basic_fstream::", "std::basic_ofstream::", "std::basic_ifstream::",
      "uni::ofstream::"]),
    ("removes, renames or makes a file or a folder",
     ["std::filesystem::remove", "std::filesystem::remove_all", "std::filesystem::rename",
      "std::filesystem::create_directory", "std::filesystem::create_directories",
      "std::filesystem::create_directory_symlink", "std::filesystem::create_symlink",
      "std::filesystem::create_hard_link", "std::filesystem::copy", "std::filesystem::copy_file",
      "std::filesystem::copy_symlink", "std::filesystem::resize_file"]),
    ("opens a file by name, for writing as well as reading (uni::fileio::open_read* opens it to read)",
     ["uni::fileio::fileio(std::basic_string",
      "uni::fileio::open", "uni::fileio::open_utf8", "uni::fileio::open_ex", "uni::fileio::open_ex_utf8",
      "uni::fileio::open_entry_at", "qz_platform::dir_handle::open_entry", "open_cfile"]),
    ("opens a file for writing",
     ["uni::fileio::open_append", "uni::fileio::open_append_utf8", "uni::fileio::open_regular_no_follow",
      "uni::fileio::open_regular_at", "uni::fileio::create_new_utf8", "uni::fileio::create_entry_at",
      "qz_platform::dir_handle::open_regular", "qz_platform::dir_handle::open_unnamed", "open_cfile_write"]),
    ("writes a file by name",
     ["uni::fileio::save_as", "uni::fileio::save_as_utf8", "uni::fileio::save_memory_to_file",
      "write_file_make_dirs", "zero_file", "wipe_file", "wipe_file_w", "wipe_file_marked", "wipe_file_marked_w",
      "replace_file_contents", "html_to_wiki_text", "expand_tabs_file", "copy_html_without_scripts",
      "remove_string_from_file", "cut_tag_blocks_in_file"]),
    ("makes a folder", ["make_dir", "make_dir_path", "qz_platform::dir_handle::make_folder"]),
    ("removes or renames a file",
     ["qz_platform::dir_handle::remove_entry", "qz_platform::dir_handle::remove_folder",
      "qz_platform::dir_handle::rename_no_replace", "qz_platform::rename_no_replace", "remove_file",
      "rename_file", "move_file_into_dir", "move_into_own_subdir"]),
]

# Module: (the calls it may make, why).
ALLOWED = {
    "framework/cmdline/qz_secure_delete": (
        ["uni::fileio::open_regular_at", "qz_platform::dir_handle::remove_entry",
         "qz_platform::dir_handle::remove_folder", "qz_platform::dir_handle::rename_no_replace"],
        "secure deletion, which no action reaches, writes over a file in place and removes it through the "
        "folder it opened"),
    "sqlite_store/sqlite_wrapper": (
        ["sqlite3_open", "sqlite3_open_v2", "qz_platform::dir_handle::open_entry"],
        "the store's own database open: the library opens the database by name, the run having judged the "
        "file to write as every output (made_files::make_database) and the store checking that the library "
        "opened that file (sqlite_wrapper::judged_file); before that, the database's header is read and its "
        "locks asked through its entry in the folder the store holds, opened read-only"),
    "sqlite_store/sqlite_file_watch": (
        ["qz_platform::dir_handle::open_entry"],
        "the store's file system: the library's own opens of the database and its side files, made in the "
        "folder the run holds (openat, never through a link) and judged as every output is"),
    "sqlite_store/sqlite_made_database": (
        ["sqlite3_open_v2"],
        "opens the database the run made, never creating one, through the store's watched file system and "
        "under its lock, to ask whether it holds anything written before it is taken away"),
}

SYMBOL_LINE = re.compile(r"^\s+[UwvV]\s+(.+)$")


def without_template_arguments(symbol):
    """The symbol with every <...> taken out: std::basic_filebuf<char, ...>::open -> std::basic_filebuf::open."""
    out, depth = [], 0
    for i, c in enumerate(symbol):
        # "operator<" and "operator<<" are names, not argument lists.
        if c == "<" and not symbol[:i].endswith(("operator", "operator<")):
            depth += 1
        elif c == ">" and depth > 0 and not symbol[:i].endswith(("operator", "operator>", "operator-")):
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def rule_of(symbol):
    """The name of the rule that refuses a call of symbol, or None."""
    if "(" not in symbol and " " not in symbol:
        return symbol if symbol in C_RULES else None
    name = without_template_arguments(symbol).replace("__cxx11::", "").replace("_V2::", "")
    if name.startswith(("vtable for ", "VTT for ", "typeinfo for ", "guard variable for ")):
        return None
    for rule in CXX_RULES:
        if name.startswith(rule if rule.endswith("::") or "(" in rule else rule + "("):
            return rule
    return None


C_RULES = {name: does for does, names in C_CALLS for name in names}
CXX_RULES = {name: does for does, names in CXX_CALLS for name in names}
RULES = {**C_RULES, **CXX_RULES}


def undefined_symbols(nm, path):
    """(object name, undefined symbol) of every object in path, an object or a static library."""
    listing = subprocess.run([nm, "-u", "-C", path], capture_output=True, text=True, errors="replace")
    if listing.returncode != 0:
        sys.exit(f"output_rule: {nm} could not read {path}: {listing.stderr.strip()}")
    member = os.path.basename(path)
    for line in listing.stdout.split("\n"):
        match = SYMBOL_LINE.match(line)
        if match:
            yield member, match.group(1).strip()
        elif line.endswith(":") and not line.startswith(" "):
            member = line[:-1]


def module_name(folder, member):
    """tool + results_stream.cpp.o -> tool/results_stream."""
    name = member
    for suffix in (".o", ".obj"):
        if name.endswith(suffix):
            name = name[: -len(suffix)]
    for suffix in (".cpp", ".cc", ".c"):
        if name.endswith(suffix):
            name = name[: -len(suffix)]
    return folder.rstrip("/") + "/" + name


def refusals(nm, inputs):
    """(module, rule, symbol) of every call the rules refuse in the inputs (FOLDER=FILE each)."""
    found = []
    for given in inputs:
        folder, separator, path = given.partition("=")
        if not separator or not folder or not path:
            sys.exit(f"output_rule: {given}: give FOLDER=FILE")
        for member, symbol in undefined_symbols(nm, path):
            rule = rule_of(symbol)
            if rule is None:
                continue
            module = module_name(folder, member)
            if rule in ALLOWED.get(module, ([], ""))[0]:
                continue
            found.append((module, rule, without_template_arguments(symbol)))
    return sorted(set(found))


def main(arguments):
    nm, probe, inputs = "nm", None, []
    while arguments:
        argument = arguments.pop(0)
        if argument == "--nm" and arguments:
            nm = arguments.pop(0)
        elif argument == "--probe" and arguments:
            probe = arguments.pop(0)
        else:
            inputs.append(argument)
    if not inputs:
        sys.exit(__doc__)
    found = refusals(nm, inputs)
    for module, rule, symbol in found:
        print(f"refused: {module} calls {symbol}: {RULES[rule]}")
    if probe is None:
        if found:
            print(f"{len(found)} calls above io that write, make or remove a file outside framework/io/qz_output_file")
        return 1 if found else 0
    elsewhere = [f for f in found if f[0] != probe]
    missed = sorted(set(RULES) - {rule for module, rule, _ in found if module == probe})
    for rule in missed:
        print(f"probe: no call of {probe} refused by the rule {rule} ({RULES[rule]})")
    for module, _, symbol in elsewhere:
        print(f"probe: {module} is refused {symbol} too, besides the probe")
    print(f"probe: {len(RULES) - len(missed)} of {len(RULES)} rules refused a call of {probe}")
    return 1 if missed or elsewhere else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
