// One source file to one list file: open the source, make a list without a name, scan, name it.
#include "file_conversion.h"

#include "failure_line.h"
#include "list_naming.h"
#include "platform.h"
#include "progress_line.h"
#include "url_scanner.h"

namespace {

// The conversion, once its folder is open.
unsigned char convert_in_folder(char* buf, std::size_t size) {
    long long source_size = -1;
    os_file source = open_source(buf, source_size);
    if (source == no_file) {
        print_failure(buf, open_failed_text);
        return 1;
    }
    list_naming naming;
    os_file list = make_unnamed_list(naming, buf, size, source, source_size);
    if (list == no_file) {
        close_file(source);
        return 1;
    }
    progress_line progress = progress_begin(source);
    scan_result scanned = scan_urls(source, list, &progress, source_size);
    progress_end(progress);
    // The list holds every address now, and only now gets its name.
    bool named = name_and_close_list(naming, list, scanned);
    close_file(source);
    return named ? 0 : 1;
}

}  // namespace

unsigned char convert_file(char* buf, std::size_t size) {
    // The source and its lists stay in the folder its path names now.
    if (!open_conversion_folder(buf)) {
        print_failure(buf, open_failed_text);
        return 1;
    }
    unsigned char result = convert_in_folder(buf, size);
    close_conversion_folder();
    return result;
}
