#include "demo/charts/gifwriter.h"

#include <QHash>

namespace ts {

namespace {

void put16(QByteArray& out, int v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

// Packs codes of `width` bits, least significant bit first, into sub-blocks of at most 255
// bytes.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray& out) : m_out(out) {}
    void put(int code, int width) {
        m_bits |= quint32(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            byte(char(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    void finish() {
        if (m_count > 0)
            byte(char(m_bits & 0xff));
        flushBlock();
        m_out.append('\0'); // block terminator
    }

private:
    void byte(char b) {
        m_block.append(b);
        if (m_block.size() == 255)
            flushBlock();
    }
    void flushBlock() {
        if (m_block.isEmpty())
            return;
        m_out.append(char(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }
    QByteArray& m_out;
    QByteArray m_block;
    quint32 m_bits = 0;
    int m_count = 0;
};

} // namespace

QByteArray WriteAnimatedGif(const QList<QImage>& frames, const QVector<QRgb>& palette,
                            int delayCs) {
    if (frames.isEmpty() || palette.isEmpty() || palette.size() > 16)
        return {};
    const int w = frames.first().width(), h = frames.first().height();
    QHash<QRgb, int> index;
    for (int i = 0; i < palette.size(); ++i)
        index.insert(palette[i] | 0xff000000u, i);

    QByteArray out("GIF89a");
    put16(out, w);
    put16(out, h);
    out.append(char(0xf3)); // global colour table of 16 entries, 8 bits per primary
    out.append('\0');       // background colour index
    out.append('\0');       // no aspect ratio
    for (int i = 0; i < 16; ++i) {
        const QRgb c = palette.value(i, palette.first());
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // Loop forever.
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
    put16(out, 0);
    out.append('\0');

    // LZW with a minimum code size of 4: clear 16, end 17, new entries from 18 up to 4095.
    // The reader adds its entries one code behind the writer and widens its codes as soon as
    // its next entry would not fit; the writer widens in step with it.
    constexpr int kMinCodeSize = 4, kClear = 16, kEnd = 17, kMaxCode = 4095;
    for (const QImage& frame : frames) {
        const QImage img = frame.convertToFormat(QImage::Format_RGB32);
        out.append("\x21\xf9\x04", 3); // graphic control: no disposal, delay, no transparency
        out.append('\0');
        put16(out, delayCs);
        out.append('\0');
        out.append('\0');
        out.append(char(0x2c)); // image descriptor, whole picture, no local colour table
        put16(out, 0);
        put16(out, 0);
        put16(out, w);
        put16(out, h);
        out.append('\0');
        out.append(char(kMinCodeSize));

        CodeWriter codes(out);
        QHash<int, int> table; // (prefix code << 4 | pixel) -> code
        int codeSize = kMinCodeSize + 1;
        int lastCode = kEnd; // the code given out last
        int prefix = -1;
        codes.put(kClear, codeSize);
        for (int y = 0; y < h; ++y) {
            const QRgb* line =
                y < img.height() ? reinterpret_cast<const QRgb*>(img.constScanLine(y)) : nullptr;
            for (int x = 0; x < w; ++x) {
                const int pixel =
                    line && x < img.width() ? index.value(line[x] | 0xff000000u, 0) : 0;
                if (prefix < 0) {
                    prefix = pixel;
                    continue;
                }
                const int key = (prefix << 4) | pixel;
                const auto found = table.constFind(key);
                if (found != table.cend()) {
                    prefix = *found;
                    continue;
                }
                codes.put(prefix, codeSize);
                table.insert(key, ++lastCode);
                if (lastCode >= (1 << codeSize) && codeSize < 12)
                    ++codeSize;
                if (lastCode == kMaxCode) {
                    codes.put(kClear, codeSize);
                    table.clear();
                    codeSize = kMinCodeSize + 1;
                    lastCode = kEnd;
                }
                prefix = pixel;
            }
        }
        if (prefix >= 0) {
            codes.put(prefix, codeSize);
            // The reader adds one more entry on this code and may widen before the end code.
            if (lastCode + 1 >= (1 << codeSize) && codeSize < 12 && lastCode + 1 <= kMaxCode)
                ++codeSize;
        }
        codes.put(kEnd, codeSize);
        codes.finish();
    }
    out.append(char(0x3b)); // trailer
    return out;
}

} // namespace ts
