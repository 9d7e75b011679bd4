# Sourced by the file-system tests: a source of n addresses, and its list, written out
# independently of the program.
make_source() {  # path, count, tag
  awk -v n="$2" -v t="$3" 'BEGIN { for (i = 0; i < n; i++) printf "<a href=\"http://%s.example/%d\">x</a>\r\n", t, i }' > "$1"
}
expected_list() {  # count, tag
  awk -v n="$1" -v t="$2" 'BEGIN { for (i = 0; i < n; i++) printf "http://%s.example/%d\r\n", t, i }'
}
