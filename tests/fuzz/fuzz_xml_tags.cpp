// Tag reader of the fiscal XML readers. The input's first line names the
// tags to look for ("|" between them); the rest is the XML text.
#include "fiscal/dfExcecoes.h"
#include "fiscal/dfLeitor.h"

#include <cstddef>
#include <cstdint>

using kv::TdfTipoCampo;

// Splits the input at its first newline into tag names and XML text, then looks up each tag with
// rExtrai and reads all the tags as fields and attributes of the group found. GroupStore and
// GroupRestore bracket those reads, so the search for the second item starts again from the
// enclosing group.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString tudo = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nl = tudo.indexOf(QLatin1Char('\n'));
    // Without a newline there is one empty tag name and the whole input is XML. The cap bounds the
    // work: 8 tags, 2 items, 8 fields and 9 types give at most 1152 rCampo calls.
    const QStringList tags = (nl < 0 ? QString() : tudo.left(nl)).split(QLatin1Char('|')).mid(0, 8);
    kv::TLeitor leitor;
    leitor.setArquivo(nl < 0 ? tudo : tudo.mid(nl + 1));
    static const TdfTipoCampo tipos[] = {TdfTipoCampo::tcStr, TdfTipoCampo::tcInt, TdfTipoCampo::tcDat,
                                         TdfTipoCampo::tcDatHor, TdfTipoCampo::tcDe2, TdfTipoCampo::tcDe10,
                                         TdfTipoCampo::tcHor, TdfTipoCampo::tcInt64, TdfTipoCampo::tcBoolStr};
    int nivel = 1;
    for (const QString& tag : tags) {
        try {
            for (int item = 1; item <= 2; ++item) {
                if (leitor.rExtrai(nivel, tag, {}, item).isEmpty())
                    break;
                leitor.GroupStore();
                for (const QString& campo : tags)
                    for (TdfTipoCampo t : tipos)
                        leitor.rCampo(t, campo, tag);
                leitor.rAtributo(QStringLiteral("Id"), tag);
                leitor.rAtributo(tag);
                leitor.rCampoCNPJCPF(tag);
                leitor.GroupRestore(true);
            }
            // The level goes 1, 2, 3 and stays there; a tag whose reads threw does not raise it.
            if (nivel < 3)
                ++nivel;
        } catch (const kv::EKvFiscalErro&) {
            // Malformed values are reported, not read.
        }
    }
    leitor.GroupRestore(true);
    return 0;
}
