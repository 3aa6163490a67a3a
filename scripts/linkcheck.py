#!/usr/bin/env python3
"""Holds each library's link lines to what its sources include.

For every library of the checkout (add_library in any CMakeLists.txt) and the
program, the libraries owning the headers its sources include (each library
owns the headers of its folder: include folders are flat) must be exactly the
project libraries its target_link_libraries lines name. It also fails on a
header name found in two libraries and on link lines that go round in a
circle. Libraries from outside (Qt, OpenSSL, GoogleTest...) are not checked.

Usage: linkcheck.py [SOURCE_ROOT]   (the checkout by default)
Exit status 0 when every line holds, 1 with one line per fault otherwise.
"""

import os
import re
import sys

SKIPPED_FOLDERS = {".git", "build", "corpus", "data", "resources"}
SOURCE_SUFFIXES = (".cpp", ".h")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^>"]+)[>"]', re.M)
COMMAND = re.compile(r"\b(add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)", re.S)
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE"}
LIBRARY_KINDS = {"STATIC", "SHARED", "OBJECT", "MODULE", "INTERFACE"}
# Programs are checked too when their sources are written out (not those a
# CMake function makes from its arguments).
CHECKED_PROGRAMS = {"moniteur"}


class Target:
    def __init__(self, name, folder, sources, is_library):
        self.name = name
        self.folder = folder
        self.sources = sources
        self.is_library = is_library
        self.links = set()


def strip_comments(text):
    return re.sub(r"#[^\n]*", "", text)


def read_targets(root):
    targets = {}
    link_lines = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS and not d.startswith("build"))
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = strip_comments(f.read())
        for command, body in COMMAND.findall(text):
            words = body.split()
            if not words or "$" in words[0]:
                continue
            if command == "target_link_libraries":
                link_lines.append((words[0], words[1:]))
                continue
            is_library = command == "add_library"
            if not is_library and words[0] not in CHECKED_PROGRAMS:
                continue
            sources = [os.path.join(folder, w) for w in words[1:]
                       if w not in LIBRARY_KINDS and "$" not in w and w.endswith(SOURCE_SUFFIXES)]
            targets[words[0]] = Target(words[0], folder, sources, is_library)
    for name, items in link_lines:
        if name in targets:
            targets[name].links.update(i for i in items if i not in LINK_KEYWORDS)
    return targets


def header_owners(targets, faults):
    owners = {}
    for target in targets.values():
        if not target.is_library:
            continue
        for entry in sorted(os.listdir(target.folder)):
            if not entry.endswith(".h"):
                continue
            if entry in owners and owners[entry] != target.name:
                faults.append(f"header {entry} is in two libraries: {owners[entry]} and {target.name}")
            owners[entry] = target.name
    return owners


def files_of(target):
    files = set(s for s in target.sources if os.path.isfile(s))
    if target.is_library:
        files.update(os.path.join(target.folder, e) for e in os.listdir(target.folder) if e.endswith(".h"))
    return sorted(files)


def used_libraries(target, owners):
    used = {}
    for path in files_of(target):
        with open(path, encoding="utf-8", errors="replace") as f:
            for header in INCLUDE.findall(f.read()):
                owner = owners.get(header)
                if owner and owner != target.name:
                    used.setdefault(owner, os.path.relpath(path, target.folder) + ": " + header)
    return used


def find_circle(targets):
    state = {}

    def visit(name, path):
        state[name] = "open"
        for link in sorted(targets[name].links & targets.keys()):
            if state.get(link) == "open":
                return path + [link]
            if link not in state:
                circle = visit(link, path + [link])
                if circle:
                    return circle
        state[name] = "done"
        return None

    for name in sorted(targets):
        if name not in state:
            circle = visit(name, [name])
            if circle:
                return circle
    return None


def check(root):
    faults = []
    targets = read_targets(root)
    owners = header_owners(targets, faults)
    for name in sorted(targets):
        target = targets[name]
        used = used_libraries(target, owners)
        linked = target.links & targets.keys()
        for lib in sorted(used.keys() - linked):
            faults.append(f"{name} includes a header of {lib} ({used[lib]}) but does not link {lib}")
        for lib in sorted(linked - used.keys()):
            faults.append(f"{name} links {lib} but includes none of its headers")
    circle = find_circle(targets)
    if circle:
        faults.append("link lines go round: " + " -> ".join(circle))
    return targets, faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    targets, faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(targets)} targets link exactly the libraries they include")
    return 0


if __name__ == "__main__":
    sys.exit(main())
