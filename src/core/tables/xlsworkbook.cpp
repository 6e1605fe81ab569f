// The .xls writer.
//
// File layout (all numbers little-endian)
// ---------------------------------------
// An .xls file is an OLE2 compound file (version 3, 512-byte sectors) holding one stream,
// "Workbook". We write the stream first, right after the 512-byte header, then the metadata:
//
//   offset 0     header: signature D0 CF 11 E0 A1 B1 1A E1, version 3, sector size 2^9,
//                mini sector size 2^6, the number of FAT sectors, the first directory sector,
//                mini-stream cutoff 4096, the first DIFAT sector and the first 109 FAT sector
//                numbers (the header's part of the DIFAT)
//   sector 0..W-1      the Workbook stream, padded with zeros to whole sectors
//   sector W           directory: "Root Entry" (type 5) with the stream "Workbook" (type 2) as
//                      its only child; two empty entries fill the sector
//   sector W+1..W+F    FAT: one 32-bit entry per sector: the next sector of its chain,
//                      ENDOFCHAIN (FFFFFFFE) at a chain's end, FATSECT (FFFFFFFD) for FAT
//                      sectors, DIFSECT (FFFFFFFC) for DIFAT sectors, FREESECT (FFFFFFFF) after
//                      the last sector
//   sector W+F+1..     DIFAT sectors, only when there are more than 109 FAT sectors (a stream
//                      over about 7 MB): 127 further FAT sector numbers each, then the number
//                      of the next DIFAT sector (ENDOFCHAIN in the last)
//
// Streams under 4096 bytes would belong in the mini stream; the Workbook stream is padded with
// zeros to 4096 bytes instead (readers stop at the EOF records), so there is no mini stream.
// Version 3 files keep stream sizes in 32 bits; we refuse streams of 2 GB and more.
//
// The Workbook stream is a sequence of BIFF8 records: type (2 bytes), data size (2 bytes, at
// most 8224), data. It holds the globals and one substream per worksheet, each from a BOF
// record to an EOF record:
//
//   workbook globals  BOF (BIFF8, globals), CODEPAGE 1200 (UTF-16), WINDOW1, DATEMODE,
//                     PRECISION, BOOKBOOL, 4 FONTs, 16 XFs (15 style XFs and the default cell
//                     XF 15), STYLE "Normal", one BOUNDSHEET per sheet (its name and the
//                     stream offset of its BOF, filled in once known), COUNTRY, SST (the
//                     texts of every sheet), EXTSST, EOF
//   each worksheet    BOF (worksheet), DIMENSIONS, one LABELSST per cell that is not empty
//                     (row, column, XF 15, index into the SST), WINDOW2 (the first sheet
//                     selected and shown), EOF
//
// Shared string table (SST): every distinct cell text once, in the order first met; the cells
// refer to it by index. SST data: total references (4), distinct strings (4), then each string
// as character count (2), flags (1: bit 0 set = UTF-16 units, clear = one byte per character
// for texts whose characters are all below U+0100) and the characters. When a record is full
// the data goes on in CONTINUE records. A string's header never stands apart from its first
// character; a string that goes on in a CONTINUE record repeats its flags byte there, and a
// surrogate pair is never split between records (readers decode each part on its own).
// EXTSST lists, for every bucket of `dsst` strings, the stream position of the bucket's first
// string and its offset inside the record that holds it, so readers can seek; at most 128
// buckets.
//
// The strings are encoded in one pass over the table while the SST is written, so the memory
// taken is the table of string indices (4 bytes a cell) and a hash of the distinct texts.

#include "tables/xlsworkbook.h"

#include <QFileDevice>
#include <QHash>
#include <QSysInfo>
#include <cstring>
#include <vector>

namespace ts {

namespace {

// Record types.
constexpr quint16 kBof = 0x0809, kEof = 0x000A, kCodePage = 0x0042, kWindow1 = 0x003D,
                  kDateMode = 0x0022, kPrecision = 0x000E, kBookBool = 0x00DA, kFont = 0x0031,
                  kXf = 0x00E0, kStyle = 0x0293, kBoundSheet = 0x0085, kCountry = 0x008C,
                  kSst = 0x00FC, kContinue = 0x003C, kExtSst = 0x00FF, kDimensions = 0x0200,
                  kLabelSst = 0x00FD, kWindow2 = 0x023E;

constexpr int kMaxRecordData = 8224;
constexpr quint16 kCellXf = 15;         // the default cell XF
constexpr quint32 kNoText = 0xFFFFFFFF; // an empty cell: no record

// Compound file.
constexpr int kSectorSize = 512;
constexpr int kMiniStreamCutoff = 4096;
constexpr int kHeaderDifatEntries = 109;
constexpr int kFatEntriesPerSector = kSectorSize / 4;       // 128
constexpr int kDifatEntriesPerSector = kSectorSize / 4 - 1; // 127 and the next-sector link
constexpr quint32 kFreeSect = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD,
                  kDifSect = 0xFFFFFFFC, kNoStream = 0xFFFFFFFF;
constexpr qint64 kMaxStreamSize = 0x7FFFFFFF;

void put16(QByteArray& b, quint16 v) {
    const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
    b.append(bytes, 2);
}
void put32(QByteArray& b, quint32 v) {
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char(v >> 24)};
    b.append(bytes, 4);
}
void set32(char* at, quint32 v) {
    at[0] = char(v & 0xFF);
    at[1] = char((v >> 8) & 0xFF);
    at[2] = char((v >> 16) & 0xFF);
    at[3] = char(v >> 24);
}

bool fitsOneByte(QStringView s) {
    for (QChar c : s)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

// Appends characters [from, from + count) of s in the given width.
void putChars(QByteArray& b, QStringView s, qsizetype from, qsizetype count, bool oneByte) {
    const char16_t* units = s.utf16() + from;
    if (oneByte) {
        const qsizetype at = b.size();
        b.resize(at + count);
        char* p = b.data() + at;
        for (qsizetype i = 0; i < count; ++i)
            p[i] = char(units[i]);
        return;
    }
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        b.append(reinterpret_cast<const char*>(units), count * 2);
    } else {
        for (qsizetype i = 0; i < count; ++i)
            put16(b, units[i]);
    }
}

// A short string of a FONT or BOUNDSHEET record: count (1 byte), flags, characters.
void putShortString(QByteArray& b, const QString& s) {
    const bool oneByte = fitsOneByte(s);
    b.append(char(s.size()));
    b.append(char(oneByte ? 0 : 1));
    putChars(b, s, 0, s.size(), oneByte);
}

// The Workbook stream as it goes to the device at offset kSectorSize, through a buffer.
class StreamOut {
public:
    explicit StreamOut(QFileDevice& device) : m_device(device) { m_buffer.reserve(kBufferSize); }

    qint64 pos() const { return m_pos; }
    bool ok() const { return m_ok; }
    QString error() const { return m_device.errorString(); }

    void put(const char* data, qsizetype size) {
        m_buffer.append(data, size);
        m_pos += size;
        if (m_buffer.size() >= kBufferSize)
            flush();
    }
    void put(const QByteArray& data) { put(data.constData(), data.size()); }
    void record(quint16 type, const QByteArray& data) {
        char header[4] = {char(type & 0xFF), char(type >> 8), char(data.size() & 0xFF),
                          char(data.size() >> 8)};
        put(header, 4);
        put(data);
    }

    // Overwrites 4 bytes written before at stream position `at`.
    void patch32(qint64 at, quint32 value) {
        const qint64 buffered = m_pos - m_buffer.size();
        if (at >= buffered) {
            set32(m_buffer.data() + (at - buffered), value);
            return;
        }
        if (!flush())
            return;
        char bytes[4];
        set32(bytes, value);
        m_ok = m_device.seek(kSectorSize + at) && m_device.write(bytes, 4) == 4 &&
               m_device.seek(kSectorSize + m_pos);
    }

    bool flush() {
        if (m_ok && !m_buffer.isEmpty())
            m_ok = m_device.write(m_buffer) == m_buffer.size();
        m_buffer.clear();
        return m_ok;
    }

private:
    static constexpr qsizetype kBufferSize = 1 << 20;
    QFileDevice& m_device;
    QByteArray m_buffer;
    qint64 m_pos = 0;
    bool m_ok = true;
};

// Writes the SST record and its CONTINUE records, then EXTSST.
class SstWriter {
public:
    explicit SstWriter(StreamOut& out, qint64 maxStrings) : m_out(out) {
        // At most 128 buckets; a bucket holds at least 8 strings.
        m_bucketSize = int(qMax<qint64>(8, (maxStrings + 127) / 128));
        m_record.reserve(kMaxRecordData);
        m_recordStart = m_out.pos();
        m_type = kSst;
        put32(m_record, 0); // references from cells: patched by finish()
        put32(m_record, 0); // distinct strings: patched by finish()
    }

    void add(QStringView s) {
        const bool oneByte = fitsOneByte(s);
        const int width = oneByte ? 1 : 2;
        const qsizetype n = s.size();
        // The header and the first character (a whole surrogate pair) share a record.
        const int first = n == 0 ? 0 : (!oneByte && s[0].isHighSurrogate() && n > 1 ? 4 : width);
        if (room() < 3 + first)
            nextRecord();
        if (m_count % m_bucketSize == 0)
            m_buckets.push_back({m_recordStart + 4 + m_record.size(), 4 + int(m_record.size())});
        ++m_count;
        put16(m_record, quint16(n));
        m_record.append(char(oneByte ? 0 : 1));
        qsizetype done = 0;
        while (done < n) {
            qsizetype fit = qMin<qsizetype>(room() / width, n - done);
            if (!oneByte && fit > 0 && done + fit < n && s[done + fit - 1].isHighSurrogate())
                --fit;
            if (fit == 0) {
                nextRecord();
                m_record.append(char(oneByte ? 0 : 1)); // the flags again for the rest
                continue;
            }
            putChars(m_record, s, done, fit, oneByte);
            done += fit;
        }
    }

    void finish(quint32 references) {
        const qint64 sstStart = m_sstStart;
        emitRecord();
        m_out.patch32(sstStart + 4, references);
        m_out.patch32(sstStart + 8, m_count);
        QByteArray ext;
        put16(ext, quint16(m_bucketSize));
        for (const Bucket& b : m_buckets) {
            put32(ext, quint32(b.streamPos));
            put16(ext, quint16(b.offsetInRecord));
            put16(ext, 0);
        }
        m_out.record(kExtSst, ext);
    }

    quint32 count() const { return m_count; }

private:
    struct Bucket {
        qint64 streamPos;
        int offsetInRecord;
    };
    int room() const { return kMaxRecordData - int(m_record.size()); }
    void emitRecord() {
        m_out.record(m_type, m_record);
        m_record.clear();
        m_recordStart = m_out.pos();
    }
    void nextRecord() {
        emitRecord();
        m_type = kContinue;
    }

    StreamOut& m_out;
    QByteArray m_record;
    qint64 m_sstStart = m_out.pos();
    qint64 m_recordStart = 0;
    quint16 m_type = kSst;
    quint32 m_count = 0;
    int m_bucketSize = 8;
    std::vector<Bucket> m_buckets;
};

QByteArray bofData(quint16 substream) {
    QByteArray b;
    put16(b, 0x0600); // BIFF8
    put16(b, substream);
    put16(b, 0x0DBB); // build
    put16(b, 0x07CC); // year
    put32(b, 0);      // file history flags
    put32(b, 0x06);   // lowest BIFF version that can read everything here
    return b;
}

QByteArray u16Data(quint16 v) {
    QByteArray b;
    put16(b, v);
    return b;
}

QByteArray window1Data() {
    QByteArray b;
    put16(b, 0);      // left
    put16(b, 0);      // top
    put16(b, 0x3A5C); // width (1/20 point)
    put16(b, 0x23BE); // height
    put16(b, 0x0038); // horizontal and vertical scroll bars, sheet tabs
    put16(b, 0);      // active sheet
    put16(b, 0);      // first visible tab
    put16(b, 1);      // selected sheets
    put16(b, 0x0258); // tab bar width ratio (600 per mille)
    return b;
}

QByteArray fontData() {
    QByteArray b;
    put16(b, 200);     // height: 10 point in 1/20 point
    put16(b, 0);       // no italic, strike-out, outline, shadow
    put16(b, 0x7FFF);  // automatic colour
    put16(b, 400);     // normal weight
    put16(b, 0);       // no super- or subscript
    b.append(char(0)); // no underline
    b.append(char(0)); // family
    b.append(char(0)); // character set
    b.append(char(0));
    putShortString(b, QStringLiteral("Arial"));
    return b;
}

// Style XFs (the parent of every cell XF) and the default cell XF.
QByteArray xfData(bool style, bool firstStyle) {
    QByteArray b;
    put16(b, 0);                       // font
    put16(b, 0);                       // number format "General"
    put16(b, style ? 0xFFF5 : 0x0001); // locked; style XF with no parent / parent style 0
    b.append(char(0x20));              // aligned at the bottom
    b.append(char(0));                 // rotation
    b.append(char(0));                 // indent, shrink, reading order
    b.append(char(style && !firstStyle ? 0xF4 : 0)); // which attributes this XF sets
    put32(b, 0);                                     // borders
    put32(b, 0);                                     // border colours, fill pattern
    put16(b, 0x20C0);                                // pattern colours: automatic (64, 65)
    return b;
}

QByteArray styleNormalData() {
    QByteArray b;
    put16(b, 0x8000);  // built-in style, XF 0
    b.append(char(0)); // "Normal"
    b.append(char(0xFF));
    return b;
}

QByteArray dimensionsData(quint32 rows, quint16 columns) {
    QByteArray b;
    put32(b, 0);
    put32(b, columns ? rows : 0); // one past the last used row
    put16(b, 0);
    put16(b, rows ? columns : 0); // one past the last used column
    put16(b, 0);
    return b;
}

QByteArray window2Data(bool selected) {
    QByteArray b;
    // grid lines, row and column headers, zeros, default grid colour, outline symbols, and for
    // the sheet shown when the workbook opens: selected, shown in the window
    put16(b, selected ? 0x06B6 : 0x00B6);
    put16(b, 0);    // first visible row
    put16(b, 0);    // first visible column
    put32(b, 0x40); // grid line colour: automatic
    put16(b, 0);    // page-break preview zoom: default
    put16(b, 0);    // normal zoom: default
    put32(b, 0);
    return b;
}

// Progress over the two passes (encoding the strings, writing the cells), in rows, throttled.
class Progress {
public:
    Progress(const WorkbookProgressFn& fn, qint64 rows) : m_fn(fn), m_rows(rows) {
        m_step = qMax<qint64>(1, (2 * rows) / 200);
    }
    void step(int pass, qint64 row) { // row counted from 0 within the pass
        if (!m_fn)
            return;
        const qint64 units = pass * m_rows + row + 1;
        if (units >= m_next || units == 2 * m_rows) {
            m_fn(units / 2, m_rows);
            m_next = units + m_step;
        }
    }
    void done() {
        if (m_fn)
            m_fn(m_rows, m_rows);
    }

private:
    const WorkbookProgressFn& m_fn;
    qint64 m_rows;
    qint64 m_step;
    qint64 m_next = 0;
};

QByteArray compoundHeader(quint32 fatSectors, quint32 directorySector,
                          const std::vector<quint32>& fatSectorNumbers, quint32 firstDifat,
                          quint32 difatSectors) {
    QByteArray h;
    h.reserve(kSectorSize);
    h.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h.append(QByteArray(16, '\0')); // class id
    put16(h, 0x003E);               // minor version
    put16(h, 0x0003);               // major version 3
    put16(h, 0xFFFE);               // little-endian
    put16(h, 9);                    // sector size 2^9
    put16(h, 6);                    // mini sector size 2^6
    h.append(QByteArray(6, '\0'));
    put32(h, 0); // directory sectors (always 0 in version 3)
    put32(h, fatSectors);
    put32(h, directorySector);
    put32(h, 0); // transactions
    put32(h, kMiniStreamCutoff);
    put32(h, kEndOfChain); // no mini FAT
    put32(h, 0);
    put32(h, firstDifat);
    put32(h, difatSectors);
    for (int i = 0; i < kHeaderDifatEntries; ++i)
        put32(h, i < int(fatSectorNumbers.size()) ? fatSectorNumbers[i] : kFreeSect);
    return h;
}

QByteArray directoryEntry(const QString& name, quint8 type, quint32 child, quint32 start,
                          quint32 size) {
    QByteArray e;
    e.reserve(128);
    QByteArray utf16(64, '\0');
    for (int i = 0; i < name.size(); ++i) {
        utf16[2 * i] = char(name[i].unicode() & 0xFF);
        utf16[2 * i + 1] = char(name[i].unicode() >> 8);
    }
    e.append(utf16);
    put16(e, quint16(name.isEmpty() ? 0 : (name.size() + 1) * 2)); // with the terminating 0
    e.append(char(type));
    e.append(char(type == 0 ? 0 : 1)); // black
    put32(e, kNoStream);               // left sibling
    put32(e, kNoStream);               // right sibling
    put32(e, child);
    e.append(QByteArray(16, '\0')); // class id
    put32(e, 0);                    // state bits
    e.append(QByteArray(16, '\0')); // creation and modification times
    put32(e, start);
    put32(e, size);
    put32(e, 0); // high half of the size
    return e;
}

// Pads the stream, then writes directory, FAT and DIFAT after it and the header in front.
bool writeCompoundFile(QFileDevice& out, qint64 streamSize, QString* error) {
    qint64 size = qMax<qint64>(streamSize, kMiniStreamCutoff);
    const qint64 padded = (size + kSectorSize - 1) / kSectorSize * kSectorSize;
    if (padded > streamSize) {
        if (out.write(QByteArray(padded - streamSize, '\0')) != padded - streamSize) {
            *error = out.errorString();
            return false;
        }
    }
    const quint32 streamSectors = quint32(padded / kSectorSize);

    // FAT and DIFAT sectors cover themselves too: grow both until they stop changing.
    quint32 fat = 1, difat = 0;
    for (;;) {
        const quint64 sectors = quint64(streamSectors) + 1 + fat + difat;
        const quint32 needFat =
            quint32((sectors + kFatEntriesPerSector - 1) / kFatEntriesPerSector);
        const quint32 needDifat =
            needFat > kHeaderDifatEntries
                ? (needFat - kHeaderDifatEntries + kDifatEntriesPerSector - 1) /
                      kDifatEntriesPerSector
                : 0;
        if (needFat == fat && needDifat == difat)
            break;
        fat = needFat;
        difat = needDifat;
    }
    const quint32 directorySector = streamSectors;
    const quint32 firstFat = directorySector + 1;
    const quint32 firstDifat = firstFat + fat;

    QByteArray tail;
    tail.reserve(qsizetype(1 + fat + difat) * kSectorSize);
    tail.append(directoryEntry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0));
    tail.append(directoryEntry(QStringLiteral("Workbook"), 2, kNoStream, 0, quint32(size)));
    tail.append(directoryEntry(QString(), 0, kNoStream, 0, 0));
    tail.append(directoryEntry(QString(), 0, kNoStream, 0, 0));

    std::vector<quint32> fatSectorNumbers;
    for (quint32 i = 0; i < fat; ++i)
        fatSectorNumbers.push_back(firstFat + i);
    for (quint32 s = 0; s < fat * kFatEntriesPerSector; ++s) {
        quint32 v = kFreeSect;
        if (s < streamSectors)
            v = s + 1 == streamSectors ? kEndOfChain : s + 1;
        else if (s == directorySector)
            v = kEndOfChain;
        else if (s >= firstFat && s < firstDifat)
            v = kFatSect;
        else if (s >= firstDifat && s < firstDifat + difat)
            v = kDifSect;
        put32(tail, v);
    }
    for (quint32 d = 0; d < difat; ++d) {
        for (int i = 0; i < kDifatEntriesPerSector; ++i) {
            const quint64 index = kHeaderDifatEntries + quint64(d) * kDifatEntriesPerSector + i;
            put32(tail, index < fat ? fatSectorNumbers[index] : kFreeSect);
        }
        put32(tail, d + 1 < difat ? firstDifat + d + 1 : kEndOfChain);
    }
    if (out.write(tail) != tail.size()) {
        *error = out.errorString();
        return false;
    }
    const QByteArray header = compoundHeader(fat, directorySector, fatSectorNumbers,
                                             difat ? firstDifat : kEndOfChain, difat);
    if (!out.seek(0) || out.write(header) != header.size()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace

WorkbookResult WriteXlsWorkbook(QFileDevice& device, const WorkbookTable& table,
                                const QString& sheet, const WorkbookProgressFn& progressFn,
                                const std::atomic_bool* cancel) {
    return WriteXlsWorkbook(device, QVector<WorkbookSheet>{{sheet, table}}, progressFn, cancel);
}

WorkbookResult WriteXlsWorkbook(QFileDevice& device, const QVector<WorkbookSheet>& sheets,
                                const WorkbookProgressFn& progressFn,
                                const std::atomic_bool* cancel) {
    WorkbookResult result;
    qint64 rows = 0;  // every sheet's, title rows not counted
    qint64 cells = 0; // every sheet's, title rows included
    for (const WorkbookSheet& s : sheets) {
        const qint64 sheetRows = qint64(s.table.rows.size()) + 1;
        if (sheetRows > kXlsMaxRows || s.table.titles.size() > kXlsMaxColumns) {
            result.failure = QStringLiteral("表格超出 .xls 的上限");
            return result;
        }
        rows += s.table.rows.size();
        cells += sheetRows * s.table.titles.size();
    }
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    const auto fail = [&](const QString& what) {
        result.ok = false;
        result.failure = what;
        return result;
    };

    // The stream starts after the compound file's header, which is written last.
    if (!device.seek(kSectorSize))
        return fail(device.errorString());
    StreamOut out(device);
    Progress progress(progressFn, rows);

    out.record(kBof, bofData(0x0005));
    out.record(kCodePage, u16Data(1200));
    out.record(kWindow1, window1Data());
    out.record(kDateMode, u16Data(0));
    out.record(kPrecision, u16Data(1));
    out.record(kBookBool, u16Data(0));
    for (int i = 0; i < 4; ++i)
        out.record(kFont, fontData());
    for (int i = 0; i < 15; ++i)
        out.record(kXf, xfData(true, i == 0));
    out.record(kXf, xfData(false, false));
    out.record(kStyle, styleNormalData());

    std::vector<qint64> sheetOffsetAt;
    for (const WorkbookSheet& s : sheets) {
        QByteArray boundSheet;
        put32(boundSheet, 0);       // stream position of the sheet's BOF: patched below
        boundSheet.append(char(0)); // visible
        boundSheet.append(char(0)); // worksheet
        putShortString(boundSheet, s.name);
        sheetOffsetAt.push_back(out.pos() + 4);
        out.record(kBoundSheet, boundSheet);
    }

    QByteArray country;
    put16(country, 1);  // user interface: United States
    put16(country, 86); // system settings: China
    out.record(kCountry, country);

    // Pass 1: every distinct text of every sheet into the SST; each cell keeps its string's
    // index. An empty text gets no cell at all, as in workbooks Excel writes (some readers
    // refuse empty SST strings).
    std::vector<quint32> index(size_t(cells), kNoText);
    {
        SstWriter sst(out, cells);
        QHash<QString, quint32> seen;
        qint64 cell = 0;
        qint64 done = 0;
        quint32 references = 0;
        const auto addCell = [&](const QString& raw) {
            if (raw.isEmpty()) {
                ++cell;
                return;
            }
            ++references;
            const QString text = CutToCellLimit(raw, &result.cutCells);
            auto it = seen.constFind(text);
            if (it == seen.constEnd()) {
                it = seen.insert(text, sst.count());
                sst.add(text);
            }
            index[size_t(cell++)] = it.value();
        };
        for (const WorkbookSheet& s : sheets) {
            const WorkbookTable& table = s.table;
            const int columns = int(table.titles.size());
            for (const QString& title : table.titles)
                addCell(title);
            for (qint64 r = 0; r < table.rows.size(); ++r) {
                if (cancelled()) {
                    result.cancelled = true;
                    return fail(QStringLiteral("导出已取消"));
                }
                const QStringList& row = table.rows[r];
                for (int c = 0; c < columns; ++c)
                    addCell(c < row.size() ? row[c] : QString());
                if (!out.ok())
                    return fail(out.error());
                if (out.pos() >= kMaxStreamSize)
                    return fail(
                        QStringLiteral("表格太大，超过 .xls 文件 2 GB 的上限；请导出为 .xlsx"));
                progress.step(0, done++);
            }
        }
        sst.finish(references);
    }
    out.record(kEof, {});

    // The worksheets, the first one selected.
    size_t cell = 0;
    qint64 done = 0;
    for (size_t i = 0; i < size_t(sheets.size()); ++i) {
        const WorkbookTable& table = sheets[qsizetype(i)].table;
        const int columns = int(table.titles.size());
        const qint64 sheetRows = qint64(table.rows.size()) + 1;
        out.patch32(sheetOffsetAt[i], quint32(out.pos()));
        out.record(kBof, bofData(0x0010));
        out.record(kDimensions, dimensionsData(quint32(sheetRows), quint16(columns)));
        char labelSst[14] = {char(kLabelSst & 0xFF), char(kLabelSst >> 8), 10, 0};
        labelSst[8] = char(kCellXf);
        labelSst[9] = 0;
        for (qint64 r = 0; r < sheetRows; ++r) {
            if (r > 0 && cancelled()) {
                result.cancelled = true;
                return fail(QStringLiteral("导出已取消"));
            }
            for (int c = 0; c < columns; ++c) {
                const quint32 text = index[cell++];
                if (text == kNoText)
                    continue;
                labelSst[4] = char(r & 0xFF);
                labelSst[5] = char(r >> 8);
                labelSst[6] = char(c & 0xFF);
                labelSst[7] = char(c >> 8);
                set32(labelSst + 10, text);
                out.put(labelSst, sizeof labelSst);
            }
            if (r > 0)
                progress.step(1, done++);
        }
        out.record(kWindow2, window2Data(i == 0));
        out.record(kEof, {});
    }
    if (out.pos() >= kMaxStreamSize)
        return fail(QStringLiteral("表格太大，超过 .xls 文件 2 GB 的上限；请导出为 .xlsx"));
    if (!out.flush())
        return fail(out.error());

    QString error;
    if (!writeCompoundFile(device, out.pos(), &error))
        return fail(error);
    progress.done();
    result.ok = true;
    return result;
}

} // namespace ts
