#!/usr/bin/env bash
# Writes the Windows Package Manager (winget) manifest of a release, multi-file form, schema
# 1.10.0: the version, installer, ja-JP (default) and en-US locale files, for the installer
# built in the same run. Usage: winget_manifest.sh VERSION MSI OUT_DIR [RELEASE_URL]
# RELEASE_URL is the folder where the release files will be published; without it the
# installer's address is a placeholder that says so, and must be set before the manifest is sent.
set -euo pipefail
version=$1 msi=$2 out=$3 url=${4:-}
id=Zanpiku.Zanpiku
msi_name=$(basename "$msi")
if [ -z "$url" ]; then
  url="https://release-url-not-set.invalid/set-ZANPIKU_RELEASE_URL"
  echo "note: ZANPIKU_RELEASE_URL is not set: the winget manifest names a placeholder address for the installer" >&2
fi
property() { msiinfo export "$msi" Property | tr -d '\r' | sed -n "s/^$1	//p"; }
product_code=$(property ProductCode)
upgrade_code=$(property UpgradeCode)
publisher=$(property Manufacturer)
sha=$(sha256sum "$msi" | cut -d' ' -f1 | tr a-f A-F)
[ -n "$product_code" ] && [ -n "$upgrade_code" ] && [ -n "$publisher" ] ||
  { echo "winget_manifest.sh: the installer names no product code, upgrade code or manufacturer" >&2; exit 1; }
dir="$out/manifests/z/Zanpiku/Zanpiku/$version"
mkdir -p "$dir"

cat > "$dir/$id.yaml" <<YAML
PackageIdentifier: $id
PackageVersion: $version
DefaultLocale: ja-JP
ManifestType: version
ManifestVersion: 1.10.0
YAML

cat > "$dir/$id.installer.yaml" <<YAML
PackageIdentifier: $id
PackageVersion: $version
Platform:
  - Windows.Desktop
MinimumOSVersion: 10.0.0.0
InstallerType: wix
Scope: user
InstallModes:
  - interactive
  - silent
  - silentWithProgress
UpgradeBehavior: install
ProductCode: '$product_code'
AppsAndFeaturesEntries:
  - DisplayName: Zanpiku
    Publisher: $publisher
    DisplayVersion: $version
    ProductCode: '$product_code'
    UpgradeCode: '$upgrade_code'
    InstallerType: wix
Installers:
  - Architecture: x64
    InstallerUrl: ${url%/}/$msi_name
    InstallerSha256: $sha
ManifestType: installer
ManifestVersion: 1.10.0
YAML

cat > "$dir/$id.locale.ja-JP.yaml" <<YAML
PackageIdentifier: $id
PackageVersion: $version
PackageLocale: ja-JP
Publisher: $publisher
PackageName: Zanpiku
License: MIT
ShortDescription: ファイルから ftp:// や http:// などのアドレスを抜き出して、一覧ファイルに書き出します。
Description: |-
  Zanpiku（ざんぴく）は、アイコンにドロップしたファイルの中から ftp://、http://（ttp://）、
  mms:// で始まるアドレスを抜き出し、元のファイルと同じフォルダーに 1 行に 1 つずつ書いた
  lst ファイルを作るコンソールプログラムです。HTML、メール、ブラウザーのキャッシュなど、
  中身を問わずどんなファイルでも読めます。既存のファイルは決して上書きしません。
Moniker: zanpiku
Tags:
  - url
  - アドレス
  - 抽出
  - html
  - キャッシュ
ManifestType: defaultLocale
ManifestVersion: 1.10.0
YAML

cat > "$dir/$id.locale.en-US.yaml" <<YAML
PackageIdentifier: $id
PackageVersion: $version
PackageLocale: en-US
Publisher: $publisher
PackageName: Zanpiku
License: MIT
ShortDescription: Pulls ftp://, http:// and mms:// addresses out of files into a list file beside each.
Description: |-
  Zanpiku is a console program: drop files of any content on its icon (HTML, mail, a browser
  cache) and it writes every address beginning with ftp://, http:// (or ttp://) or mms:// that
  they hold, one per line, into a new list file beside each source. It never overwrites anything.
Tags:
  - url
  - extract
  - html
  - cache
ManifestType: locale
ManifestVersion: 1.10.0
YAML
echo "winget manifest in $dir"
