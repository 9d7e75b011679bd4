// The progress line of a long conversion: when it is due, what it says, and taking it away.
#include "progress_line.h"

#include "console_texts.h"

progress_line progress_begin(os_file source) {
    // A negative shown_at means that no line is on screen.
    progress_line p{output_is_console(), -1, 0, -1};
    if (p.enabled) {
        p.total = file_size(source);
        p.started = clock_ms();
    }
    return p;
}

// The first line waits for the delay since the start, later ones for the interval since the last
// shown.
bool progress_due(const progress_line& p, long long now) {
    if (!p.enabled || now - p.started < progress_delay_ms) return false;
    return p.shown_at < 0 || now - p.shown_at >= progress_interval_ms;
}

std::string progress_text(long long done, long long total, std::uint64_t found) {
    std::string text = console_texts[progress_reading_text];
    if (total > 0) {
        // Division rounds down, so 199 of 200 gives 99; a source that grew past its measured total
        // stays at 100.
        long long percent = done >= total ? 100 : done * 100 / total;
        text += std::to_string(percent) + "% ";
    }
    return text + "(" + std::to_string(found) + console_texts[progress_found_text];
}

void progress_update(progress_line& p, long long done, std::uint64_t found) {
    if (!p.enabled) return;
    long long now = clock_ms();
    if (!progress_due(p, now)) return;
    show_progress(progress_text(done, p.total, found).c_str());
    p.shown_at = now;
}

// Erases only a line that was shown; the reset makes a second call do nothing.
void progress_end(progress_line& p) {
    if (p.shown_at >= 0) erase_progress();
    p.shown_at = -1;
}
