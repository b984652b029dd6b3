// Writes the image fixtures of the vision tests into the current folder.
// Build and run (see README.md):
//   g++ -std=c++20 -O1 make-fixtures.cc $(pkg-config --cflags --libs freetype2 lept) -o /tmp/make-fixtures
//   /tmp/make-fixtures /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
#include <allheaders.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Black text on white, one baseline per line, in an 8-bit grey image.
PIX* renderLines(FT_Face face, int width, int height, const std::vector<std::pair<int, std::string>>& lines) {
    PIX* pix = pixCreate(width, height, 8);
    pixSetAllArbitrary(pix, 255);
    for (const auto& [baseline, text] : lines) {
        int penX = 30;
        for (unsigned char c : text) {
            if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) {
                continue;
            }
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                for (unsigned col = 0; col < bitmap.width; ++col) {
                    int x = penX + face->glyph->bitmap_left + static_cast<int>(col);
                    int y = baseline - face->glyph->bitmap_top + static_cast<int>(row);
                    if (x < 0 || y < 0 || x >= width || y >= height) {
                        continue;
                    }
                    unsigned coverage = bitmap.buffer[row * bitmap.pitch + col];
                    l_uint32 old = 255;
                    pixGetPixel(pix, x, y, &old);
                    pixSetPixel(pix, x, y, std::min<l_uint32>(old, 255 - coverage));
                }
            }
            penX += static_cast<int>(face->glyph->advance.x >> 6);
        }
    }
    return pix;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fixtures FONT.ttf\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, 40) != 0) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    PIX* text = renderLines(face, 640, 200, {{75, "Hello quiet world"}, {155, "Local servers run"}});
    pixWrite("two-lines.png", text, IFF_PNG);
    pixDestroy(&text);

    // Left half red, right half blue, 4 x 2 pixels, in the three formats.
    PIX* colors = pixCreate(4, 2, 32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            l_uint32 pixel = 0;
            composeRGBPixel(x < 2 ? 255 : 0, 0, x < 2 ? 0 : 255, &pixel);
            pixSetPixel(colors, x, y, pixel);
        }
    }
    pixWrite("red-blue.png", colors, IFF_PNG);
    pixWrite("red-blue.jpg", colors, IFF_JFIF_JPEG);
    pixWrite("red-blue.tif", colors, IFF_TIFF_LZW);
    pixDestroy(&colors);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
