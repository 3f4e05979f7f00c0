// The stores behind the register and login screens, on SQLite and
// PostgreSQL: who may log in, a function row given to a profile once, the
// profile's users counted before it goes, and the company CNPJ check that
// leaves the company being edited out.
#include "core/EmpresaStore.h"
#include "core/Permissoes.h"
#include "core/UsuarioStore.h"
#include "db/StoreSchema.h"
#include "platform/Texto.h"
#include "support/DbTestSupport.h"

namespace {

// Gives each test a store with the schema applied. The tests build the rows they need through the
// store classes and use direct SQL where they need a second view of the data.
class StoresCadastro : public kvtest::StoreTest {
protected:
    void SetUp() override
    {
        kvtest::StoreTest::SetUp();
        // A skip inside the base SetUp returns only from that call; without this check the schema
        // would be applied to a store that was not set up.
        if (IsSkipped())
            return;
        kv::storedb::applyStoreSchema(db());
    }
    // Picks one column from the rows as text, in row order, so that a result can be compared with
    // a plain list.
    QStringList nomes(const std::vector<QSqlRecord>& linhas, const QString& coluna)
    {
        QStringList r;
        for (const QSqlRecord& l : linhas)
            r << l.value(coluna).toString();
        return r;
    }
};

TEST_P(StoresCadastro, LoginFindsOnlyUsersThatMayLogIn)
{
    TPerfilStore perfis(db());
    perfis.Inserir({{S("DESCRICAO"), S("CAIXA")}});
    // The database gives the profile its code, so it is read back instead of assumed.
    const int caixa = db().scalar(S("select CODIGO from PERFIL where DESCRICAO = 'CAIXA'")).toInt();
    TUsuarioStore usuarios(db());
    usuarios.Inserir(S("Ana Souza"), caixa, S("ANA"), S("a1"));
    usuarios.Inserir(S("Bruno Lima"), caixa, S("bruno"), S("b1"));     // typed lower case elsewhere
    usuarios.Inserir(S("Sem Perfil"), QVariant(), S("SOLTO"), S("s1")); // no profile: no login
    usuarios.Inserir(S("Carla Bloqueada"), caixa, S("CARLA"), S("c1"));
    db().execute(S("update USUARIO set BLOQUEADO = 'S' where NOMEUSUARIO = 'CARLA'"));
    const int idAna = db().scalar(S("select ID from USUARIO where NOMEUSUARIO = 'ANA'")).toInt();

    struct Caso {
        QString nome;
        QStringList achados;
    };
    // The name is compared as given with the stored one in upper case: BRUNO finds bruno, while
    // ana does not find ANA. Bringing the typed name to upper case is therefore the caller's part.
    // A user without a profile or with BLOQUEADO S gives an empty list, just like an unknown name.
    for (const Caso& c : {Caso{S("ANA"), {S("ANA")}}, Caso{S("BRUNO"), {S("bruno")}}, Caso{S("ana"), {}},
                          Caso{S("SOLTO"), {}}, Caso{S("CARLA"), {}}, Caso{S("NINGUEM"), {}}})
        EXPECT_EQ(nomes(usuarios.ParaLoginPorNome(c.nome), S("NOMEUSUARIO")), c.achados) << c.nome.toStdString();

    const auto ana = usuarios.ParaLoginPorId(idAna);
    ASSERT_EQ(ana.size(), 1u);
    // DESCRICAO comes from the profile, so the login row already carries the user and the profile
    // together.
    EXPECT_EQ(ana.front().value(S("DESCRICAO")).toString(), S("CAIXA"));
    EXPECT_EQ(ana.front().value(S("PASSWORD")).toString(), S("a1")); // compared by the caller
    EXPECT_TRUE(usuarios.ParaLoginPorId(idAna + 100).empty());
}

TEST_P(StoresCadastro, UserChangesAndProfileInUse)
{
    TPerfilStore perfis(db());
    perfis.Inserir({{S("DESCRICAO"), S("GERENTE")}, {S("DESCONTOITEM"), 10.5}});
    // The profile just inserted is taken as the last row of PorCodigo, the list ordered by code.
    const int gerente = perfis.PorCodigo().back().value(0).toInt();
    // 10.5 has an exact binary form, so comparing doubles for equality is sound here.
    EXPECT_EQ(perfis.Ler(gerente).front().value(S("DESCONTOITEM")).toDouble(), 10.5);
    EXPECT_EQ(perfis.Usuarios(gerente), 0);

    TUsuarioStore usuarios(db());
    usuarios.Inserir(S("Dora"), gerente, S("DORA"), S("d1"));
    const int dora = usuarios.Lista().back().value(S("ID")).toInt();
    EXPECT_EQ(perfis.Usuarios(gerente), 1);

    // An empty QVariant takes the profile away: ID_PERFIL becomes null and the count of the
    // profile's users falls from 1 to 0, which leaves it free to be deleted.
    usuarios.Alterar(dora, S("Dora Reis"), QVariant(), S("DORA"), S("d2"));
    const QSqlRecord l = usuarios.Ler(dora).front();
    EXPECT_EQ(l.value(S("NOMECOMPLETO")).toString(), S("Dora Reis"));
    EXPECT_TRUE(l.value(S("ID_PERFIL")).isNull());
    EXPECT_EQ(perfis.Usuarios(gerente), 0);

    // A column that is not a plain name never reaches the statement.
    EXPECT_THROW(perfis.Alterar(gerente, {{S("DESCRICAO = 'X' --"), 1}}), kv::db::DbError);
    perfis.Excluir(gerente);
    usuarios.Excluir(dora);
    EXPECT_TRUE(perfis.Ler(gerente).empty());
    EXPECT_TRUE(usuarios.Ler(dora).empty());
}

TEST_P(StoresCadastro, PermissionRowIsAddedOnceAndKeepsItsState)
{
    TPermissoes p(db());
    p.CadastrarFuncao(5, 1, S("Receber"));
    // The function is 5 and the profile 2, as the query at the end shows. The added row starts
    // without the permission, so the check answers no until SalvarFuncao stores S.
    p.GarantirPermissao(5, 2);
    EXPECT_FALSE(p.VerificaFuncao(5, 2));
    p.SalvarFuncao(5, 2, S("S"));
    p.GarantirPermissao(5, 2); // a second showing of the tree
    // Still allowed after the second call: an existing row is left as it is, neither reset nor
    // doubled.
    EXPECT_TRUE(p.VerificaFuncao(5, 2));
    EXPECT_EQ(db().scalar(S("select count(*) from PERFIL_FUNCAO where ID_PERFIL = 2 and ID_FUNCAO = 5")).toInt(), 1);
}

TEST_P(StoresCadastro, CnpjCheckLeavesTheEditedCompanyOut)
{
    TEmpresaStore empresas(db());
    empresas.Inserir({{S("ID"), 1}, {S("CNPJ"), S("11222333000181")}, {S("RAZAOSOCIAL"), S("LOJA UM")}});
    empresas.Inserir({{S("ID"), 2}, {S("CNPJ"), S("44555666000199")}, {S("RAZAOSOCIAL"), S("LOJA DOIS")}});
    const auto um = empresas.ComCnpj(S("11222333000181"));
    ASSERT_EQ(um.size(), 1u);
    EXPECT_EQ(um.front().toInt(), 1);
    // The second argument is the company to leave out. Company 1 does not clash with its own CNPJ,
    // but for company 2 the same number is found once, at company 1.
    EXPECT_TRUE(empresas.ComCnpj(S("11222333000181"), 1).empty());
    EXPECT_EQ(empresas.ComCnpj(S("11222333000181"), 2).size(), 1u);
    EXPECT_TRUE(empresas.ComCnpj(S("99999999000100")).empty());

    // Only the given column changes. RAZAOSOCIAL is not in the list and must still read LOJA DOIS
    // afterwards.
    empresas.Alterar(2, {{S("NOMEFANTASIA"), S("DOIS")}});
    empresas.Excluir(1);
    const auto todas = empresas.Todas();
    ASSERT_EQ(todas.size(), 1u);
    EXPECT_EQ(todas.front().value(S("NOMEFANTASIA")).toString(), S("DOIS"));
    EXPECT_EQ(todas.front().value(S("RAZAOSOCIAL")).toString(), S("LOJA DOIS"));

    db().execute(S("insert into CIDADE (CODMUN, CIDADE, UF) values (3550308, 'SAO PAULO', 'SP')"));
    EXPECT_EQ(empresas.CodigoMunicipio(S("SAO PAULO")).toInt(), 3550308);
    // A city that is not in the table gives an invalid QVariant, which the caller can tell from a
    // stored code.
    EXPECT_FALSE(empresas.CodigoMunicipio(S("ATLANTIDA")).isValid());
}

} // namespace

// TEST_P bodies do not run until the suite is instantiated, so without this line none of the tests
// above would execute.
KV_INSTANTIATE_STORE_TEST(StoresCadastro);
