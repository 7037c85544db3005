#!/usr/bin/env python3
"""Checks the tables of a built Kelvara MSI with msiinfo: what Windows refuses or gets wrong and
Wine lets pass (a deferred action outside InstallInitialize..InstallFinalize is error 2762 on
Windows only), and what the installation promises.

    check-msi.py MSI BITS"""

import subprocess
import sys

INITIALIZE, FINALIZE, REMOVE_FILES, INSTALL_FILES = 1500, 6600, 3500, 4000
IN_SCRIPT, ROLLBACK, NO_IMPERSONATE, HIDE_TARGET = 0x400, 0x100, 0x800, 0x2000
faults = []


def check(condition, text):
    if not condition:
        faults.append(text)


def table(msi, name):
    text = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, text=True, check=True).stdout
    # Three header lines: the columns, their types, the table's name and keys.
    return [line.split("\t") for line in text.splitlines()[3:]]


def main():
    msi, bits = sys.argv[1], sys.argv[2]
    sequence = {row[0]: (row[1], int(row[2])) for row in table(msi, "InstallExecuteSequence")}
    actions = {row[0]: (int(row[1]), row[2], row[3]) for row in table(msi, "CustomAction")}
    properties = {row[0]: row[1] for row in table(msi, "Property")}

    for name, (kind, source, target) in actions.items():
        check(name in sequence, f"{name} is in no sequence")
        if kind & IN_SCRIPT and name in sequence:
            at = sequence[name][1]
            check(INITIALIZE < at < FINALIZE, f"the deferred {name} at {at}: outside {INITIALIZE}..{FINALIZE}")
            check(kind & NO_IMPERSONATE, f"the deferred {name} runs as the user who installs, not as SYSTEM")
    cases = [
        # (action, its condition, its type's bits, where: (after, before), its command)
        ("KelvaraStopForUpgrade", 'REMOVE="ALL" AND UPGRADINGPRODUCTCODE', IN_SCRIPT, (INITIALIZE, REMOVE_FILES),
         "remove --keep-ledger"),
        ("KelvaraRemoveGuard", 'REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE', IN_SCRIPT, (INITIALIZE, REMOVE_FILES),
         "remove"),
        ("KelvaraInstallGuardRollback", 'NOT REMOVE="ALL"', IN_SCRIPT | ROLLBACK, (INSTALL_FILES, FINALIZE),
         "remove --keep-ledger"),
        ("KelvaraInstallGuard", 'NOT REMOVE="ALL"', IN_SCRIPT | HIDE_TARGET, (INSTALL_FILES, FINALIZE), "InstallGuard"),
        ("KelvaraInstallGuardData", 'NOT REMOVE="ALL"', HIDE_TARGET, (INSTALL_FILES, FINALIZE), None),
    ]
    for name, condition, bits_set, (after, before), command in cases:
        if name not in actions or name not in sequence:
            faults.append(f"no action {name}")
            continue
        kind, source, target = actions[name]
        check(sequence[name][0] == condition, f"{name} runs on {sequence[name][0]!r}, not {condition!r}")
        check(kind & bits_set == bits_set, f"{name}'s type {kind} lacks {bits_set:#x}")
        check(after < sequence[name][1] < before, f"{name} at {sequence[name][1]}, not between {after} and {before}")
        if command:
            check(target == command, f"{name} runs {target!r}, not {command!r}")
    # The rollback is scheduled before what it undoes, and the data before its action.
    order = [sequence[name][1] for name in ("KelvaraInstallGuardRollback", "KelvaraInstallGuardData",
                                            "KelvaraInstallGuard") if name in sequence]
    check(order == sorted(order) and len(set(order)) == 3, f"the installation's actions in the order {order}")
    check(actions.get("KelvaraInstallGuardData", (0, "", ""))[2].split("|")[1:] == ["[PARENTPASSWORD]", "[DAILYMINUTES]"],
          "the deferred action does not get the password and the budget")

    hidden = properties.get("MsiHiddenProperties", "").split(";")
    check({"PARENTPASSWORD", "KelvaraInstallGuard"} <= set(hidden), f"hidden from the log: {hidden}")
    secure = properties.get("SecureCustomProperties", "").split(";")
    check({"PARENTPASSWORD", "DAILYMINUTES", "WIX_UPGRADE_DETECTED"} <= set(secure), f"secure: {secure}")
    check("PARENTPASSWORD" not in properties, "the MSI carries a password of its own")
    check(properties.get("ALLUSERS") == "1", "not installed for the whole machine")
    check(properties.get("UpgradeCode") == "{8d3f6f0e-2b7a-4c4e-9a51-6f0c2d9e7a31}",
          f"the UpgradeCode is {properties.get('UpgradeCode')}: a new one would install beside the old")
    check(properties.get("ARPPRODUCTICON") == "kelvara.ico", "no icon in Apps & features")
    check("RemoveExistingProducts" in sequence and sequence["RemoveExistingProducts"][1] < INITIALIZE,
          "the old version is not removed before the new one installs")
    upgrades = table(msi, "Upgrade")
    check(any(row[6] == "WIX_UPGRADE_DETECTED" for row in upgrades), "no older version to upgrade")

    folders = {row[0]: (row[1], row[2]) for row in table(msi, "Directory")}
    program_files = "ProgramFiles64Folder" if bits == "64" else "ProgramFilesFolder"
    check(folders.get("INSTALLFOLDER") == (program_files, "Kelvara"), f"installed in {folders.get('INSTALLFOLDER')}")
    files = {row[2].split("|")[-1] for row in table(msi, "File")}
    for name in ("Zarvel2.exe", "kelvara-guard.exe", "kelvara-setup.exe", "kelvara.exe"):
        check(name in files, f"{name} is not installed")
    shortcuts = {row[2] for row in table(msi, "Shortcut")}
    check("Kelvara" in shortcuts, f"Start menu entries: {shortcuts}")
    template = subprocess.run(["msiinfo", "suminfo", msi], capture_output=True, text=True, check=True).stdout
    check(("Template: x64;" if bits == "64" else "Template: Intel;") in template, "the package's platform")

    for fault in faults:
        print(f"FAULT: {fault}")
    print(f"{msi}: {len(actions)} custom actions, {len(files)} files; {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
