/*
 * Checks how kv::IniFile reads and rewrites settings files, using real files in a TestStation
 * folder. Tests put down raw bytes, open an IniFile on the path, and compare either the values it
 * returns or the exact bytes a write leaves behind. Reading is lenient: names match in any case,
 * and what is missing or unusable gives the caller's default. Writing is conservative: it touches
 * only the lines concerned, and a refused write returns false and changes nothing. One object
 * often stays in use across several writes or outside edits, because its answers must follow the
 * file on disk.
 */
#include "platform/IniFile.h"
#include "support/TestStation.h"

#include <QDir>
#include <QFile>
#include "QtPrinters.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A station file the way they are found in the field: CRLF, comments, odd
// spacing, duplicates, a key before any section, CP1252 accents.
const QByteArray kConfig =
    "ORPHAN=1\r\n"
    "; station settings\r\n"
    "[PDV]\r\n"
    "NAOFISCAL=S\r\n"
    "  ImpModelo =  2  \r\n"
    "IMPMARGEM=0,6\r\n"
    "IMPMARGEM=9,9\r\n"
    "URL=http://h/a?b=c=d\r\n"
    "VAZIO=\r\n"
    "COMENTARIO=a ; not a comment\r\n"
    "\r\n"
    "[CORES]\r\n"
    "LOGO=C:\\Logos\\Jo\xE3o.bmp\r\n"
    "[pdv]\r\n"
    "EXTRA=x\r\n";

} // namespace

// Works through kConfig, where each odd line backs one or more of the expectations. Lookups
// deliberately use other letter case than the file.
TEST(IniFile, ReadsWithWindowsSemantics)
{
    kvtest::TestStation st;
    st.write("ConfigGeral.ini", kConfig);
    kv::IniFile ini(st.file("ConfigGeral.ini"));

    EXPECT_TRUE(ini.fileExists());
    EXPECT_EQ(ini.readString("pdv", "naofiscal", "N"), "S");
    // The line is "  ImpModelo =  2  ": blanks around both the key and the value are dropped.
    EXPECT_EQ(ini.readString("PDV", "IMPMODELO"), "2");
    EXPECT_EQ(ini.readInteger("PDV", "ImpModelo", 0), 2);
    EXPECT_EQ(ini.readString("PDV", "IMPMARGEM"), "0,6");          // first duplicate wins
    // The comma counts as the decimal mark, so "0,6" gives 0.6.
    EXPECT_DOUBLE_EQ(ini.readFloat("PDV", "IMPMARGEM", 0), 0.6);
    EXPECT_EQ(ini.readString("PDV", "URL"), "http://h/a?b=c=d");     // all after the first '='
    // The default replaces only an absent key. An empty value is returned as it stands.
    EXPECT_EQ(ini.readString("PDV", "VAZIO", "def"), "");           // present but empty
    EXPECT_EQ(ini.readString("PDV", "COMENTARIO"), "a ; not a comment");
    // EXTRA stands under the later [pdv] header, which is read as a continuation of [PDV].
    EXPECT_EQ(ini.readString("PDV", "EXTRA"), "x");                 // repeated section
    EXPECT_EQ(ini.readString("CORES", "LOGO"), QStringLiteral("C:\\Logos\\João.bmp"));
    EXPECT_EQ(ini.readString("", "ORPHAN", "none"), "none");         // before any section
    EXPECT_EQ(ini.readString("PDV", "; station settings", "none"), "none");
    EXPECT_EQ(ini.readString("PDV", "AUSENTE", "N"), "N");
    EXPECT_EQ(ini.readString("NADA", "NAOFISCAL", "N"), "N");

    EXPECT_TRUE(ini.sectionExists("cores"));
    EXPECT_FALSE(ini.sectionExists("NADA"));
    EXPECT_TRUE(ini.valueExists("PDV", "vazio"));
    // The key before the first header must not slip into the section that follows it.
    EXPECT_FALSE(ini.valueExists("PDV", "ORPHAN"));
    // The repeated section is listed once, under the spelling met first.
    EXPECT_EQ(ini.readSections(), QStringList({"PDV", "CORES"}));
    // Keys keep the file's spelling and order. The duplicate IMPMARGEM appears once, and EXTRA
    // from the second block comes last.
    EXPECT_EQ(ini.readSection("PDV"),
              QStringList({"NAOFISCAL", "ImpModelo", "IMPMARGEM", "URL", "VAZIO", "COMENTARIO", "EXTRA"}));
    const auto values = ini.readSectionValues("CORES");
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(values[0].first, "LOGO");
}

TEST(IniFile, ReadsEachLineInItsOwnEncoding)
{
    kvtest::TestStation st;
    // A CP1252 file later edited with a UTF-8 editor, with a BOM.
    st.write("mix.ini", "\xEF\xBB\xBF[EMPRESA]\nCIDADE=S\xC3\xA3o Paulo\nRUA=Jo\xE3o XXIII\n");
    // The three BOM bytes stand before "[EMPRESA]" and must be skipped, or the first header would
    // not be recognised and both lookups would fail.
    kv::IniFile ini(st.file("mix.ini"));
    EXPECT_EQ(ini.readString("EMPRESA", "CIDADE"), QStringLiteral("São Paulo"));
    // Here E3 is followed by a plain "o", which is not valid UTF-8, so this line is taken as
    // CP1252. In CIDADE the pair C3 A3 is valid UTF-8 for the same letter.
    EXPECT_EQ(ini.readString("EMPRESA", "RUA"), QStringLiteral("João XXIII"));
    EXPECT_TRUE(ini.writeString("EMPRESA", "UF", QStringLiteral("SÃO")));
    // The new line is written in CP1252 despite the BOM: "Ã" becomes the single byte C3. Followed
    // by "O" it cannot pass for UTF-8, so it reads back correctly. The older lines keep their
    // bytes, each in its own encoding.
    EXPECT_EQ(st.read("mix.ini"),
              QByteArray("\xEF\xBB\xBF[EMPRESA]\nCIDADE=S\xC3\xA3o Paulo\nRUA=Jo\xE3o XXIII\nUF=S\xC3O\n"));
}

TEST(IniFile, ConvertsValuesOrGivesTheDefault)
{
    kvtest::TestStation st;
    st.write("n.ini",
             "[N]\nDEC=42\nNEG=-7\nHEX1=$1F\nHEX2=0x1f\nBIG=99999999999\nTXT=S\nFRAC=2,5\n"
             "PONTO=2.5\nMIL=1.234,5\nZERO=0\nSPACE=4 2\n");
    kv::IniFile ini(st.file("n.ini"));
    // The columns are the expected results of readInteger with default -1, readBool with default
    // true and readFloat with default -1. A -1 therefore means the text was refused: BIG overflows
    // an int but fits a double, hex is accepted for integers only ($1F = 16 + 15 = 31), and
    // "1.234,5" with two marks is no number at all. ZERO is the only row where readBool must
    // differ from its default.
    struct Case { const char* key; int i; bool b; double f; } cases[] = {
        {"DEC", 42, true, 42},
        {"NEG", -7, true, -7},
        {"HEX1", 31, true, -1},
        {"HEX2", 31, true, -1},
        {"BIG", -1, true, 99999999999.0},
        {"TXT", -1, true, -1},          // "S" is not a number: readBool keeps its default
        {"FRAC", -1, true, 2.5},
        {"PONTO", -1, true, 2.5},
        {"MIL", -1, true, -1},
        {"ZERO", 0, false, 0},
        {"SPACE", -1, true, -1},
        {"MISSING", -1, true, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.readInteger("N", c.key, -1), c.i) << c.key;
        EXPECT_EQ(ini.readBool("N", c.key, true), c.b) << c.key;
        EXPECT_DOUBLE_EQ(ini.readFloat("N", c.key, -1), c.f) << c.key;
    }
}

TEST(IniFile, MissingOrMalformedFilesGiveDefaults)
{
    kvtest::TestStation st;
    kv::IniFile missing(st.file("nao-existe.ini"));
    EXPECT_FALSE(missing.fileExists());
    EXPECT_EQ(missing.readString("PDV", "X", "d"), "d");
    EXPECT_EQ(missing.readInteger("PDV", "X", 5), 5);
    EXPECT_TRUE(missing.readSections().isEmpty());

    // The length is given because the second byte is NUL; without it the array would end after
    // "[".
    QByteArray junk("[\0\xFF\xFE=]\n=\n[[[\n]]]=x\n\x80\x81\x82", 22);
    // No line break comes before or within these bytes, so they extend the last line to more than
    // 5000 undecodable bytes.
    junk += QByteArray(5000, '\xFF');
    st.write("junk.ini", junk);
    kv::IniFile bad(st.file("junk.ini"));
    EXPECT_EQ(bad.readString("PDV", "X", "d"), "d");

    // A folder where the file should be.
    QDir(st.path()).mkdir("pasta.ini");
    kv::IniFile dir(st.file("pasta.ini"));
    // Something does exist at this path, but only a regular file counts. Reads fall back to the
    // default and the write reports failure.
    EXPECT_FALSE(dir.fileExists());
    EXPECT_EQ(dir.readString("A", "B", "d"), "d");
    EXPECT_FALSE(dir.writeString("A", "B", "c"));
}

TEST(IniFile, WritesKeepTheRestOfTheFile)
{
    kvtest::TestStation st;
    st.write("params.ini", kConfig);
    // A station's file readable by its owner alone stays so through every write.
    ASSERT_EQ(::chmod(QFile::encodeName(st.file("params.ini")).constData(), 0600), 0);
    kv::IniFile ini(st.file("params.ini"));

    // The line is replaced in place. It keeps the file's spelling "ImpModelo" rather than the
    // caller's, but loses its padding: "  ImpModelo =  2  " becomes "ImpModelo=5".
    EXPECT_TRUE(ini.writeString("pdv", "impmodelo", "5"));         // existing key, other case
    EXPECT_TRUE(ini.writeString("CORES", "TEXTO", "Ação"));         // new key in a section
    EXPECT_TRUE(ini.writeInteger("NOVA", "N", 12));                  // new section
    EXPECT_TRUE(ini.writeBool("NOVA", "B", true));

    const QByteArray after = st.read("params.ini");
    // Comments, the orphan line, line ends and the CP1252 bytes stay as they were.
    EXPECT_TRUE(after.startsWith("ORPHAN=1\r\n; station settings\r\n[PDV]\r\nNAOFISCAL=S\r\nImpModelo=5\r\n"));
    // The new key lands at the end of its own section, before the next header. Appended to the end
    // of the file it would belong to [pdv].
    EXPECT_TRUE(after.contains("LOGO=C:\\Logos\\Jo\xE3o.bmp\r\nTEXTO=A\xE7\xE3o\r\n[pdv]"));
    // A new section goes at the end of the file, and true is stored as 1.
    EXPECT_TRUE(after.endsWith("\r\n[NOVA]\r\nN=12\r\nB=1\r\n"));
    EXPECT_FALSE(after.contains("\n\n"));
    // Equal counts mean each line feed has its carriage return, so added lines took over the
    // file's CRLF.
    EXPECT_EQ(after.count('\n'), after.count("\r\n"));

    // A fresh object reads the file from disk, so these values cannot come from anything ini still
    // holds.
    kv::IniFile again(st.file("params.ini"));
    EXPECT_EQ(again.readInteger("PDV", "IMPMODELO"), 5);
    EXPECT_EQ(again.readString("CORES", "TEXTO"), QStringLiteral("Ação"));
    EXPECT_TRUE(again.readBool("NOVA", "B"));
    EXPECT_EQ(again.readString("PDV", "URL"), "http://h/a?b=c=d");

    // Text CP1252 cannot hold goes in as UTF-8 instead of turning into '?';
    // the rest of the file keeps its bytes.
    EXPECT_TRUE(ini.writeString("CORES", "NOME", QStringLiteral("€ 中")));
    EXPECT_TRUE(st.read("params.ini").contains("LOGO=C:\\Logos\\Jo\xE3o.bmp\r\n"));
    kv::IniFile mixed(st.file("params.ini"));
    EXPECT_EQ(mixed.readString("CORES", "NOME"), QStringLiteral("€ 中"));
    EXPECT_EQ(mixed.readString("CORES", "LOGO"), QStringLiteral("C:\\Logos\\João.bmp"));
    EXPECT_EQ(mixed.readString("CORES", "TEXTO"), QStringLiteral("Ação"));

    // With only the first line removed, the shadowed "9,9" would surface as the new value.
    EXPECT_TRUE(ini.deleteKey("PDV", "IMPMARGEM"));                  // every duplicate goes
    EXPECT_EQ(ini.readString("PDV", "IMPMARGEM", "none"), "none");
    EXPECT_TRUE(ini.eraseSection("pdv"));                            // both copies of it
    EXPECT_FALSE(ini.sectionExists("PDV"));
    EXPECT_EQ(ini.readSections(), QStringList({"CORES", "NOVA"}));
    struct stat modo {};
    ASSERT_EQ(::stat(QFile::encodeName(st.file("params.ini")).constData(), &modo), 0);
    // The mask strips the file type bits and leaves the permissions. Saving by way of a new file
    // would lose 0600 unless the mode is carried over.
    EXPECT_EQ(modo.st_mode & 0777, 0600u);
}

TEST(IniFile, CreatesNewFilesAndRefusesWritesThatWouldCorruptThem)
{
    kvtest::TestStation st;
    kv::IniFile ini(st.file("TEF.ini"));
    EXPECT_TRUE(ini.writeString("TEF", "PASTA", "c:\\TEF_DIAL"));
    // With no earlier line ends to follow, a new file gets plain line feeds.
    EXPECT_EQ(st.read("TEF.ini"), QByteArray("[TEF]\nPASTA=c:\\TEF_DIAL\n"));

    // Line breaks or separators would plant other keys or sections.
    EXPECT_FALSE(ini.writeString("TEF", "PASTA", "x\r\n[DADOS]\r\nSENHA=1"));
    // Lines split at the first "=", so this would read back as key "A" with value "B=x".
    EXPECT_FALSE(ini.writeString("TEF", "A=B", "x"));
    EXPECT_FALSE(ini.writeString("T]EF", "A", "x"));
    EXPECT_FALSE(ini.writeString("TEF", "", "x"));
    // Byte for byte the same as before, so none of the four refusals left a partial write.
    EXPECT_EQ(st.read("TEF.ini"), QByteArray("[TEF]\nPASTA=c:\\TEF_DIAL\n"));

    if (::geteuid() != 0) { // root writes anyway
        ::chmod(QFile::encodeName(st.path()).constData(), 0555);
        // The folder, not the file, lost its write permission, and that alone must make the save
        // fail. The next read must give the stored value, not the one that never reached the disk.
        EXPECT_FALSE(ini.writeString("TEF", "PASTA", "d:\\x"));
        EXPECT_EQ(ini.readString("TEF", "PASTA"), "c:\\TEF_DIAL");
        ::chmod(QFile::encodeName(st.path()).constData(), 0755);
    }
}

TEST(IniFile, SeesWhatAnotherWriterChanged)
{
    kvtest::TestStation st;
    st.write("params.ini", "[P]\nA=1\n");
    kv::IniFile ini(st.file("params.ini"));
    EXPECT_EQ(ini.readString("P", "A"), "1");
    st.write("params.ini", "[P]\nA=22\nB=3\n");
    // The object had already answered "1", so it has to notice the change rather than reuse what
    // it read.
    EXPECT_EQ(ini.readString("P", "A"), "22");
    EXPECT_TRUE(ini.writeString("P", "C", "4"));
    // The write builds on the file as it is now. Starting from the first content read would bring
    // back A=1 and lose the other writer's B=3.
    EXPECT_EQ(st.read("params.ini"), QByteArray("[P]\nA=22\nB=3\nC=4\n"));
    QFile::remove(st.file("params.ini"));
    // Once the file is gone the default applies, not the last known "22".
    EXPECT_EQ(ini.readString("P", "A", "d"), "d");
}
