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

    # Keys on a row: F2 renames (after the question), Enter opens it with the desktop's program,
    # Shift+Enter shows it in the file manager (its folder when none answers).
    table = A.find_one("table", "Results", root=app)
    names = [r.get("Filename", "") for r in A.table_rows(table)]
    A.click(A.cell(table, names.index("notes.txt"), 1), mouse=True)
    A.press("F2")
    new_name = A.by_label("New file name:", root=app, timeout=5)
    A.set_text(new_name, "notes-renamed.txt", typing=True)
    A.press("Return")
    A.click(A.find_one("push button", "OK", timeout=5))
    renamed = os.path.join(tree, "music", "jazz", "notes-renamed.txt")
    A.wait(lambda: os.path.exists(renamed), 10, "the renamed file")
    check(os.path.exists(renamed) and not os.path.exists(os.path.join(tree, "music", "jazz", "notes.txt")),
          "F2 renamed the file on disk")
    stub_log = os.environ.get("STUB_LOG", "")
    before = open(stub_log).read() if stub_log and os.path.exists(stub_log) else ""
    A.click(A.cell(table, names.index("notes.txt"), 1), mouse=True)  # the same row, now renamed
    A.press("Return")
    # .txt is not among the safe extensions: the question comes first.
    question = A.find_one("push button", "OK", timeout=5)
    A.click(question)
    time.sleep(0.8)
    A.press("shift+Return")
    time.sleep(1.5)
    after = open(stub_log).read() if stub_log and os.path.exists(stub_log) else ""
    calls = [line.split("\t")[0] for line in after[len(before):].splitlines()]
    folder = "file://" + os.path.join(tree, "music", "jazz")
    check(any(c.endswith("notes-renamed.txt") for c in calls), f"Enter, after the question, opened the file: {calls}")
    check(any(c.endswith(folder) for c in calls), "Shift+Enter showed its folder (no file manager on this bus)")

    # Ctrl+C in the list: the copy page; a destination that does not exist is created after asking.
    A.click(A.cell(table, names.index("report 2019.txt"), 1), mouse=True)
    A.press("ctrl+c")
    dest_field = A.by_label("Destination folder or file (leave empty to duplicate selected file)", root=app, timeout=5)
    copies = os.path.join(tree, "copies")
    A.set_text(dest_field, copies + "/", typing=True)
    A.press("Return")
    A.click(A.find_one("push button", "OK", timeout=5))  # "Directory ... does not exist. Create?"
    A.click(A.find_one("push button", "OK", timeout=5))  # "Are you sure you want to copy ..."
    A.wait(lambda: os.path.exists(os.path.join(copies, "report 2019.txt")), 10, "the copy")
    check(os.path.exists(os.path.join(copies, "report 2019.txt"))
          and os.path.exists(os.path.join(tree, "docs", "old", "report 2019.txt")),
          "Ctrl+C copied the file into a new folder, the source kept")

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

    # Closed with File, Exit and started again: the criteria are as they were.
    A.set_text(A.by_label("Filename:", root=app), "[0-9]*.pdf")
    A.set_text(A.by_label("File contents:", root=app), "")
    A.menu_items(app, ["File"], close=False)
    A.click(A.find_one("menu item", "Exit", root=app, timeout=5))
    proc.wait(15)
    proc = subprocess.Popen([app_path])
    app = A.wait_app("lodexa")
    again = A.text(A.by_label("Filename:", root=app))
    check(again == "[0-9]*.pdf", f"after a restart the Filename field reads {again!r}")
    check(A.text(A.by_label("Directory:", root=app)) == tree, "and the Directory field the searched folder")
finally:
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()

print(f"{'FAILED' if failures else 'passed'}: {len(failures)} of the checks failed")
sys.exit(1 if failures else 0)
