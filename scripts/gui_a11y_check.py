#!/usr/bin/python3
"""Drives the window through the accessibility bus, as a screen reader or a user would: fields are
found by their labels, buttons and menus by their names. Run inside the isolated desktop session:
    bash scripts/gui_a11y_check.sh
Arguments: APP TREE SHOTS_DIR. Prints one line per check; exit status 1 when one failed."""
import os
import subprocess
import sys
import time

import atspi as A

app_path, tree, shots = sys.argv[1:4]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


proc = subprocess.Popen([app_path])
try:
    app = A.wait_app("lodexa")
    win = A.find_one("frame", root=app)
    # The window at 1024 x 700: it must fit and keep every field usable.
    wid = A.wait(lambda: subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Lodexa"],
                                        capture_output=True, text=True).stdout.split(), 10, "window id")[0]
    A.xdo("windowsize", wid, 1024, 700)
    time.sleep(0.8)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", wid], capture_output=True, text=True).stdout
    check("1024x700" in geometry.replace(" ", ""), "window takes 1024x700 (" + geometry.split("Geometry:")[-1].strip() + ")")

    # Fields by their labels.
    for label in ("Filename:", "Directory:", "File contents:", "Results filter:"):
        try:
            field = A.by_label(label, root=app)
            check(field.get_name() != "", f"field {label!r} has the accessible name {field.get_name()!r}")
        except LookupError as e:
            check(False, f"field {label!r}: {e}")
    A.set_text(A.by_label("Filename:", root=app), "*")
    A.set_text(A.by_label("Directory:", root=app), tree)
    A.click(A.find_one("push button", "Disk Search", root=app))
    table = A.find_one("table", "Results", root=app)
    A.wait(lambda: A.Atspi.Table.get_n_rows(table) >= 10, 20, "results rows")
    rows = A.table_rows(table)
    names = sorted(r.get("Filename", "") for r in rows)
    check("notes.txt" in names and "plan.txt" in names, f"{len(rows)} rows listed, notes.txt and plan.txt among them")
    heads = set(rows[0]) if rows else set()
    check({"Filename", "Path", "Size"} <= heads, f"columns read through the Table interface: {sorted(heads)}")
    A.screenshot(os.path.join(shots, "a11y_results_1024x700.png"))

    # The folder tree's pop-up comes with the first right click on a node that is not selected.
    tree_view = A.find_one(None, "Folder tree", root=app)
    A.wait(lambda: A.Atspi.Table.get_n_rows(tree_view) > 0 if A.has(tree_view, "Table") else tree_view.get_child_count() > 0,
           10, "folder nodes")
    node = A.cell(tree_view, 0, 0) if A.has(tree_view, "Table") else tree_view.get_child_at_index(0)
    menu = A.popup(lambda: A.click(node, button=3))
    items = [name for name, _ in A.items(menu)] if menu else []
    check("Open folder" in items and "Insert new catalog" in items, f"tree pop-up on the first right click: {items[:4]}")
    A.screenshot(os.path.join(shots, "a11y_tree_menu.png"))
    A.press("Escape")

    # The results pop-up on a row: the file commands for one file.
    table = A.find_one("table", "Results", root=app)
    names = [r.get("Filename", "") for r in A.table_rows(table)]
    row = names.index("plan.txt")
    menu = A.popup(lambda: A.click(A.cell(table, row, 1), button=3))
    items = [name for name, _ in A.items(menu)] if menu else []
    check(any(i.startswith("Open / Execute") for i in items) and "Open File Location" in items
          and any(i.startswith("Delete Files...") for i in items), f"results pop-up: {items[:6]}")
    A.screenshot(os.path.join(shots, "a11y_results_menu.png"))
    # Delete to the trash from the pop-up: the delete page, its button, the question.
    if menu:
        A.click(dict(items and A.items(menu))[next(i for i in items if i.startswith("Delete Files..."))])
        A.click(A.find_one("push button", "Delete Files", root=app, timeout=5))
        A.click(A.find_one("push button", "Yes", timeout=5))
        plan = os.path.join(tree, "docs", "plan.txt")
        A.wait(lambda: not os.path.exists(plan), 10, "plan.txt gone")
        listed = subprocess.run(["/usr/bin/gio", "trash", "--list"], capture_output=True, text=True).stdout
        check("plan.txt" in listed, "the deleted file is in the desktop's trash (gio trash --list)")
        uri = next((line.split()[0] for line in listed.splitlines() if "plan.txt" in line), "")
        if uri:
            subprocess.run(["/usr/bin/gio", "trash", "--restore", uri], capture_output=True)
        check(os.path.exists(plan), "gio trash --restore brings it back to its folder")

    # Pictures selected: the Preview Images page with their thumbnails.
    table = A.find_one("table", "Results", root=app)
    names = [r.get("Filename", "") for r in A.table_rows(table)]
    A.click(A.cell(table, names.index("red.jpg"), 1), mouse=True)
    A.xdo("keydown", "shift")
    A.click(A.cell(table, names.index("purple.jpg"), 1), mouse=True)
    A.xdo("keyup", "shift")
    thumbs = A.find_one(None, "Thumbnails", root=app, timeout=10)
    check(thumbs is not None and A.showing(thumbs), "Preview Images page with the selected pictures")
    time.sleep(1.5)
    A.screenshot(os.path.join(shots, "a11y_thumbnails.png"))

    # The contents field and its replace link, by name.
    A.set_text(A.by_label("File contents:", root=app), "notes")
    link = A.find_one(None, "Replace with...", root=app, timeout=5)
    check(link is not None, "the 'Replace with...' link appears with contents text")
    # Menus by their names.
    file_items = A.menu_items(app, ["File"])
    check("Open database..." in file_items and "Exit" in file_items, f"File menu: {len(file_items)} items")
    A.screenshot(os.path.join(shots, "a11y_contents.png"))
finally:
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()

print(f"{'FAILED' if failures else 'passed'}: {len(failures)} of the checks failed")
sys.exit(1 if failures else 0)
