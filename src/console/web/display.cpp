#include "console/web/display.h"

#include "console/cp437.h"
#include "console/display.h"
#include "console/screen.h"

#include <emscripten.h>

#include <vector>

// The page's side, Module.velmoraPage, given by the page's script (web/velmora-page.js).
// clang-format off
EM_JS(int, velmoraPageOffered, (), { return typeof Module.velmoraPage === 'object' ? 1 : 0; });
EM_JS(void, velmoraPageErase, (int attribute), { Module.velmoraPage.erase(attribute); });
// Each cell as two ints: its glyph's code point and its attribute.
EM_JS(void, velmoraPageCells, (int column, int row, const int* cells, int count), {
    Module.velmoraPage.cells(column, row, HEAP32.slice(cells >> 2, (cells >> 2) + 2 * count));
});
EM_JS(void, velmoraPageFinish, (int changed, int bells, int column, int row, int attribute), {
    Module.velmoraPage.finish(changed, bells, column, row, attribute);
});
// The program gives the screen back: what it writes from now on (a fault's message) is the
// terminal's own writing, from the left column of the given row (0-based; 25 is below the
// bottom row, which then scrolls up).
EM_JS(void, velmoraPageRestore, (int row), { Module.velmoraPage.restore(row); });
EM_ASYNC_JS(int, velmoraPageKey, (), { return await Module.velmoraPage.nextKey(); });
// The picture of the fit of the result line just written, when the page shows one.
EM_JS(int, velmoraPageShowsFits, (), { return typeof Module.velmoraPage.fit === 'function' ? 1 : 0; });
EM_JS(void, velmoraPageFit, (const char* picture, int length), {
    Module.velmoraPage.fit(UTF8ToString(picture, length));
});
// clang-format on

namespace {

struct Page {
    bool attached = false;
    bool restored = false;
    std::vector<int> run; // a run of cells as the page takes them
};

Page page;

void eraseScreen(unsigned char attribute) { velmoraPageErase(attribute); }

void sendCells(int column, int row, const Cell* cells, int count) {
    page.run.clear();
    for (int i = 0; i < count; ++i) {
        page.run.push_back(static_cast<int>(glyphCodePoint(cells[i].glyph)));
        page.run.push_back(cells[i].attribute);
    }
    velmoraPageCells(column, row, page.run.data(), count);
}

// The cursor is the PC's underline in either shape: the page has no cursor of its own that the
// program would take over.
void finishUpdate(int changed, unsigned bells, int cursorColumn, int cursorRow, CursorShape, unsigned char attribute) {
    velmoraPageFinish(changed, static_cast<int>(bells), cursorColumn, cursorRow, attribute);
}

void sendRow(int row, const Cell* line, int, std::span<const DisplayRun> runs) {
    for (const DisplayRun& run : runs) {
        sendCells(run.start, row, line + run.start, run.end - run.start);
    }
}

constexpr DisplayBackend kPageDisplay{eraseScreen, sendRow, finishUpdate, false};

} // namespace

bool pageOffered() { return velmoraPageOffered() != 0; }

void attachPage() {
    page.attached = true;
    page.restored = false;
    resizeDisplay(kHeadlessColumns, kHeadlessRows);
    resetConsole(kHeadlessColumns, kHeadlessRows);
    setPresenter(presentConsole);
}

int waitForPageKey() { return velmoraPageKey(); }

bool terminalShown() { return page.attached; }

bool fitPicturesShown() { return page.attached && velmoraPageShowsFits() != 0; }

void showFitPicture(std::string_view picture) {
    velmoraPageFit(picture.data(), static_cast<int>(picture.size()));
}

void presentConsole() {
    if (!page.attached) {
        presentHeadless();
        return;
    }
    updateDisplay(kPageDisplay);
}

// The page keeps what it shows when the program ends, as a terminal does, and its cursor goes
// where a terminal's goes on the way out: the left column of the row below the last one used,
// where a terminal writes what comes after (a fault's message).
void restoreTerminal() {
    if (!page.attached || page.restored) {
        return;
    }
    page.restored = true;
    velmoraPageRestore(displayRowBelowUse());
}

void detachTerminal() {
    page.attached = false;
    setPresenter(nullptr);
    setStandardOutputCopy(nullptr);
}
