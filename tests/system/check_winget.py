#!/usr/bin/python3
"""Checks a release's winget manifest: each file validates against the official JSON schema of
its manifest type, all four name the same package and version, and the installer file names
the installer built in the same run (its SHA-256, product and upgrade codes).
Usage: check_winget.py MANIFEST_DIR MSI SCHEMA_DIR VERSION"""
import glob
import hashlib
import json
import os
import subprocess
import sys

import jsonschema
import yaml

manifest_dir, msi, schema_dir, version = sys.argv[1:5]
schemas = {
    "version": "manifest.version.1.10.0.json",
    "installer": "manifest.installer.1.10.0.json",
    "defaultLocale": "manifest.defaultLocale.1.10.0.json",
    "locale": "manifest.locale.1.10.0.json",
}
failures = []
files = sorted(glob.glob(os.path.join(manifest_dir, "*.yaml")))
names = sorted(os.path.basename(f) for f in files)
wanted = sorted(["Zanpiku.Zanpiku.yaml", "Zanpiku.Zanpiku.installer.yaml",
                 "Zanpiku.Zanpiku.locale.ja-JP.yaml", "Zanpiku.Zanpiku.locale.en-US.yaml"])
if names != wanted:
    failures.append(f"files {names}, wanted {wanted}")
docs = {}
for path in files:
    with open(path, encoding="utf-8") as f:
        doc = yaml.safe_load(f)
    kind = doc.get("ManifestType")
    if kind not in schemas:
        failures.append(f"{path}: ManifestType {kind!r}")
        continue
    with open(os.path.join(schema_dir, schemas[kind]), encoding="utf-8") as f:
        schema = json.load(f)
    for error in jsonschema.Draft7Validator(schema).iter_errors(doc):
        failures.append(f"{os.path.basename(path)}: {error.message} at {list(error.path)}")
    if doc.get("PackageIdentifier") != "Zanpiku.Zanpiku" or str(doc.get("PackageVersion")) != version:
        failures.append(f"{path}: names {doc.get('PackageIdentifier')} {doc.get('PackageVersion')}")
    docs[kind] = doc

properties = {}
for line in subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True, text=True,
                           check=True).stdout.splitlines():
    key, _, value = line.rstrip("\r").partition("\t")
    properties[key] = value
with open(msi, "rb") as f:
    sha = hashlib.sha256(f.read()).hexdigest().upper()
installer = docs.get("installer", {})
entries = installer.get("Installers") or [{}]
if entries[0].get("InstallerSha256") != sha:
    failures.append(f"InstallerSha256 {entries[0].get('InstallerSha256')}, the installer's is {sha}")
if not str(entries[0].get("InstallerUrl", "")).endswith("/" + os.path.basename(msi)):
    failures.append(f"InstallerUrl {entries[0].get('InstallerUrl')} does not name {os.path.basename(msi)}")
if installer.get("ProductCode") != properties.get("ProductCode"):
    failures.append(f"ProductCode {installer.get('ProductCode')}, the installer's is {properties.get('ProductCode')}")
arp = (installer.get("AppsAndFeaturesEntries") or [{}])[0]
if arp.get("UpgradeCode") != properties.get("UpgradeCode") or arp.get("ProductCode") != properties.get("ProductCode"):
    failures.append(f"AppsAndFeaturesEntries {arp} differ from the installer's codes")
if docs.get("version", {}).get("DefaultLocale") != "ja-JP":
    failures.append("the default locale is not ja-JP")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
