// The sale's in-memory dataset and its local file.
#include "VendaFixture.h"

#include "sale/DataSetVenda.h"

#include <QFile>

using kv::venda::DefCampo;
using kv::venda::EDataSetVenda;
using kv::venda::TipoCampo;

namespace {

// Builds the layout shared by the tests in this file. NOME is limited to 5 characters while SEM
// gives no size, and VALOR and TOTAL differ only in type, so cutting and rounding can be told
// apart.
std::unique_ptr<TDataSetVenda> novo()
{
    return std::make_unique<TDataSetVenda>(
        QStringLiteral("cdsTeste"),
        QVector<DefCampo>{{QStringLiteral("ITEM"), TipoCampo::Integer},
                          {QStringLiteral("NOME"), TipoCampo::String, 5},
                          {QStringLiteral("VALOR"), TipoCampo::Float},
                          {QStringLiteral("TOTAL"), TipoCampo::Currency},
                          {QStringLiteral("DIA"), TipoCampo::Date},
                          {QStringLiteral("HORA"), TipoCampo::DateTime},
                          {QStringLiteral("SEM"), TipoCampo::String}});
}

// Appends and posts one row. The same number goes into VALOR and TOTAL so that Float and Currency
// can be compared, while DIA, HORA and SEM are left unset and must stay null.
void linha(TDataSetVenda& ds, int item, const QString& nome, double valor)
{
    ds.Append();
    ds.SetValor(QStringLiteral("ITEM"), item);
    ds.SetValor(QStringLiteral("NOME"), nome);
    ds.SetValor(QStringLiteral("VALOR"), valor);
    ds.SetValor(QStringLiteral("TOTAL"), valor);
    ds.Post();
}

} // namespace

TEST_F(VendaFixture, DataSetKeepsTypesSizesAndIndexOrderAndRunsItsEvents)
{
    auto ds = novo();
    // The rows are then added in the order 3, 1, so finding item 1 at row 0 proves that the index
    // decides the position and not the order of insertion.
    ds->SetIndexFieldNames(QStringLiteral("ITEM"));
    QStringList eventos;
    ds->AfterInsert = [&](TDataSetVenda&) { eventos << QStringLiteral("insert"); };
    ds->BeforePost = [&](TDataSetVenda& d) { eventos << QStringLiteral("before:") + d.AsString(QStringLiteral("NOME")); };
    ds->AfterPost = [&](TDataSetVenda& d) { eventos << QStringLiteral("after:") + d.AsString(QStringLiteral("ITEM")); };
    linha(*ds, 3, QStringLiteral("TERCEIRO"), 1.23456789);
    linha(*ds, 1, QStringLiteral("um"), 2);
    // "insert" comes before any value is set, because Append raises it. BeforePost already reads
    // "TERCE", so the cut to 5 characters has happened by the time that handler runs and not after
    // it.
    EXPECT_EQ(eventos, (QStringList{"insert", "before:TERCE", "after:3", "insert", "before:um", "after:1"}));
    ASSERT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(ds->Valor(0, QStringLiteral("ITEM")).toInt(), 1);
    EXPECT_EQ(ds->Valor(1, QStringLiteral("NOME")).toString(), QStringLiteral("TERCE")); // cut to the field size
    EXPECT_DOUBLE_EQ(ds->Valor(1, QStringLiteral("TOTAL")).toDouble(), 1.2346);           // four decimals
    EXPECT_DOUBLE_EQ(ds->Valor(1, QStringLiteral("VALOR")).toDouble(), 1.23456789);
    EXPECT_EQ(ds->AsInteger(QStringLiteral("ITEM")), 1); // the posted row stays current
    EXPECT_TRUE(ds->Valor(0, QStringLiteral("DIA")).isNull());
    // An unknown field name must throw, so that a misspelt name is not mistaken for a null value.
    EXPECT_THROW(ds->Valor(QStringLiteral("NAOEXISTE")), EDataSetVenda);

    ds->First();
    ds->Edit();
    // Changing the index field moves the row: items 1 and 3 become 3 and 9, so the edited row goes
    // from position 0 to 1. The cursor has to follow it, because the Delete below acts on the
    // current row.
    ds->SetValor(QStringLiteral("ITEM"), 9);
    ds->Post();
    EXPECT_EQ(ds->Valor(1, QStringLiteral("ITEM")).toInt(), 9);
    EXPECT_EQ(ds->AsInteger(QStringLiteral("ITEM")), 9);
    ds->Delete();
    EXPECT_EQ(ds->RecordCount(), 1);
    ds->EmptyDataSet();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Eof());
}

TEST_F(VendaFixture, DataSetFileRoundTripsEveryTypeAndMatchesFieldsByName)
{
    auto ds = novo();
    // Accented text checks the encoding, and -0.1 has no exact binary form, so a file that stored
    // rounded decimals could fail the equality test below.
    linha(*ds, 1, QStringLiteral("Ação"), -0.1);
    ds->Append();
    ds->SetValor(QStringLiteral("ITEM"), 2);
    ds->SetValor(QStringLiteral("DIA"), QDate(2026, 2, 28));
    // The 120 milliseconds are there so that a format keeping whole seconds would be noticed.
    ds->SetValor(QStringLiteral("HORA"), QDateTime(QDate(2026, 2, 28), QTime(23, 59, 58, 120)));
    ds->SetValor(QStringLiteral("SEM"), QString(20, u'z'));
    ds->Post();
    const QString arq = st.file(QStringLiteral("teste.cds"));
    ds->SaveToFile(arq);
    // No file with the .tmp suffix may remain beside the target once the save has finished.
    EXPECT_FALSE(QFile::exists(arq + QStringLiteral(".tmp")));

    auto lido = novo();
    lido->LoadFromFile(arq);
    ASSERT_EQ(lido->RecordCount(), 2);
    // Every cell is compared, unset ones included: row 1 never received NOME, VALOR or TOTAL, and
    // those must come back as they were.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < ds->FieldCount(); ++c)
            EXPECT_EQ(lido->Valor(r, ds->Field(c).nome), ds->Valor(r, ds->Field(c).nome)) << r << " " << c;
    EXPECT_TRUE(lido->Valor(0, QStringLiteral("HORA")).isNull());

    // A dataset with a field more (a later version) reads the same file.
    TDataSetVenda maior(QStringLiteral("cdsTeste"),
                        {{QStringLiteral("NOVO"), TipoCampo::Integer}, {QStringLiteral("NOME"), TipoCampo::String, 5}});
    // NOVO stands first here but is not in the file, and most of the file's fields have no place
    // in this dataset. Matching by position would put ITEM into NOVO; matching by name leaves NOVO
    // null and still finds NOME.
    maior.LoadFromFile(arq);
    EXPECT_EQ(maior.Valor(0, QStringLiteral("NOME")).toString(), QStringLiteral("Ação"));
    EXPECT_TRUE(maior.Valor(0, QStringLiteral("NOVO")).isNull());
}

TEST_F(VendaFixture, DataSetRefusesTornOrForeignFilesAndKeepsItsRows)
{
    auto ds = novo();
    linha(*ds, 1, QStringLiteral("A"), 1);
    linha(*ds, 2, QStringLiteral("B"), 2);
    const QString arq = st.file(QStringLiteral("bom.cds"));
    ds->SaveToFile(arq);
    const QByteArray bytes = st.read(QStringLiteral("bom.cds"));

    QByteArray virado = bytes;
    // XOR with 0x55 is certain to change the byte, and the length stays the same, so a check of
    // the size alone would not catch this case.
    virado[virado.size() - 10] = char(virado[virado.size() - 10] ^ 0x55);
    const std::pair<const char*, QByteArray> ruins[] = {
        {"cortado", bytes.left(bytes.size() / 2)}, {"vazio", QByteArray()}, {"alheio", QByteArray("[CONFIG]\nX=1\n")},
        {"bit virado", virado}};
    for (const auto& [nome, conteudo] : ruins) {
        st.write(QStringLiteral("ruim.cds"), conteudo);
        auto outro = novo();
        // This row is the witness: a load that cleared the dataset before checking the file would
        // leave it with none after the exception.
        linha(*outro, 5, QStringLiteral("FICA"), 5);
        EXPECT_THROW(outro->LoadFromFile(st.file(QStringLiteral("ruim.cds"))), EDataSetVenda) << nome;
        EXPECT_EQ(outro->RecordCount(), 1) << nome;
    }
    // A folder that cannot be written reports it and leaves the old file.
    EXPECT_THROW(ds->SaveToFile(st.file(QStringLiteral("nao/existe.cds"))), EDataSetVenda);
    EXPECT_EQ(st.read(QStringLiteral("bom.cds")), bytes);
}
