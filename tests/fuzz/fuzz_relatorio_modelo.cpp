// Report templates: any text parsed as a template and, when it parses,
// filled from an empty dataset and from one with a couple of rows. A bad
// template or an unknown name is refused with the library's exception.
#include "platform/DataSet.h"
#include "printing/KvRelatorioModelo.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstddef>
#include <cstdint>

using kv::DataSet;
using kv::FieldDef;
using kv::FieldType;

namespace {

// Keeps the data sources that the templates are filled from. The entry point builds this struct
// once as a static, parses the input into a TKvModeloRelatorio, checks the page size, and then
// runs Preencher on the source without rows and on the one with rows. Each source points to
// DataSet members of this same struct, so the struct has to stay where it was built and outlive
// the fills. The inner try lets a template refused on the first source still be tried on the
// second.
struct Fontes {
    DataSet vazio{QStringLiteral("Itens")};
    DataSet itens{QStringLiteral("Itens")};
    DataSet extra{QStringLiteral("Dados")};
    TKvFonteDados semLinhas, comLinhas;

    Fontes()
    {
        const QList<FieldDef> campos = {FieldDef("Nome", FieldType::String, 20), FieldDef("Valor", FieldType::Float),
                                        FieldDef("Quando", FieldType::DateTime)};
        vazio.createDataSet(campos);
        itens.createDataSet(campos);
        // The first row has markup characters, accents and a full date; the second has a line
        // break inside a text, a zero and a null date.
        itens.appendRecord({QStringLiteral("<b>Café</b> & pão"), 1234.5,
                            QDateTime(QDate(2024, 4, 12), QTime(10, 20, 30))});
        itens.appendRecord({QStringLiteral("linha1\r\nlinha2"), 0.0, QVariant()});
        extra.createDataSet({FieldDef("Nome", FieldType::String, 10)});
        extra.appendRecord({QStringLiteral("x")});
        semLinhas.Conjuntos = {&vazio};
        comLinhas.Conjuntos = {&itens, &extra};
        comLinhas.Objetos.insert(QStringLiteral("Oculto"), false);
        comLinhas.Objetos.insert(QStringLiteral("Visivel"), true);
        comLinhas.Variaveis.insert(QStringLiteral("PossuiNFe"), QStringLiteral("'S'"));
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fontes fontes;
    const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const TKvModeloRelatorio m(texto);
        const TKvPaginaModelo& pg = m.Pagina();
        // Written as a negated >= so that a NaN in a floating-point size traps too, which a plain
        // < 0 would let through.
        if (!(pg.Largura >= 0) || !(pg.Altura >= 0))
            __builtin_trap();
        for (const TKvFonteDados* f : {&fontes.semLinhas, &fontes.comLinhas}) {
            try {
                (void)m.Preencher(*f);
            } catch (const EKvModeloRelatorio&) {
            }
        }
    } catch (const EKvModeloRelatorio&) {
    }
    return 0;
}
