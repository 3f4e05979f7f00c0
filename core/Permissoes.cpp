/*
 * Keeps functions, hotkeys and profile rights in the shop database, and lets a second user release
 * a limit the current profile lacks. A function is first registered, then a profile gets its
 * PERFIL_FUNCAO row from GarantirPermissao, which SalvarFuncao switches and VerificaFuncao reads.
 * ValidaLiberacao works apart from those rows: it reads limit columns of PERFIL and may open the
 * login dialog.
 */
#include "core/Permissoes.h"

#include "core/OperatorSeam.h"
#include "core/uFormLogin.h"
#include "core/uFuncoes.h"
#include "platform/Database.h"

#include <QStringList>
#include <memory>
#include <stdexcept>

TPermissoes::TPermissoes(kv::db::Connection& loja)
    : loja_(loja)
{
}

void TPermissoes::CadastrarFuncao(int pTag, int pGrupo, const QString& pDescricao)
{
    if (pTag == 0)
        return;
    const kv::db::Params p{{QStringLiteral("tag"), pTag}};
    // The query before the insert makes a repeated call harmless; the description and group of a
    // registered function are not updated.
    if (loja_.scalar(QStringLiteral("select TAG from FUNCOES where TAG = :tag"), p).isValid())
        return;
    try {
        loja_.exec(QStringLiteral("insert into FUNCOES (TAG, DESCRICAO, ID_GRUPO) values (:tag, :descricao, :grupo)"),
                     {{QStringLiteral("tag"), pTag}, {QStringLiteral("descricao"), pDescricao}, {QStringLiteral("grupo"), pGrupo}});
    } catch (const kv::db::DbError&) {
        // Another station may have registered it in between.
        if (!loja_.scalar(QStringLiteral("select TAG from FUNCOES where TAG = :tag"), p).isValid())
            throw;
    }
}

std::vector<QSqlRecord> TPermissoes::Grupos()
{
    return loja_.rows(QStringLiteral("select CODIGO, DESCRICAO from GrupoFuncoes order by DESCRICAO"));
}

std::vector<QSqlRecord> TPermissoes::FuncoesDoGrupo(const QVariant& grupo)
{
    return loja_.rows(QStringLiteral("select TAG, DESCRICAO, ID_GRUPO, Chave, Ctrl from FUNCOES where ID_GRUPO = :g order by DESCRICAO"),
                      {{QStringLiteral("g"), grupo}});
}

std::vector<QSqlRecord> TPermissoes::Tecla(int pTag)
{
    return loja_.rows(QStringLiteral("select Chave, Ctrl from FUNCOES where TAG = :tag"), {{QStringLiteral("tag"), pTag}});
}

void TPermissoes::GarantirPermissao(int pTag, int pPerfil)
{
    const kv::db::Params chave{{QStringLiteral("p"), pPerfil}, {QStringLiteral("t"), pTag}};
    // The row starts as 'N', which denies just as a missing row does; it has to exist because
    // SalvarFuncao only updates.
    if (!loja_.scalar(QStringLiteral("select ID_FUNCAO from PERFIL_FUNCAO where ID_PERFIL = :p and ID_FUNCAO = :t"), chave).isValid())
        loja_.execute(QStringLiteral("insert into PERFIL_FUNCAO (ID_PERFIL, ID_FUNCAO, Ativo) values (:p, :t, 'N')"), chave);
}

bool TPermissoes::VerificaFuncao(int pTag, int pPerfil)
{
    // Profile 1 passes without a query, so an 'N' row for it has no effect.
    if (pPerfil == 1)
        return true;
    const QVariant ativo = loja_.scalar(QStringLiteral("select Ativo from PERFIL_FUNCAO where ID_PERFIL = :perfil and ID_FUNCAO = :tag"),
                                          {{QStringLiteral("perfil"), pPerfil}, {QStringLiteral("tag"), pTag}});
    return ativo.isValid() && ativo.toString() == QLatin1String("S");
}

void TPermissoes::SalvarFuncao(int pTag, int pPerfil, const QString& sAtivo)
{
    loja_.exec(QStringLiteral("update PERFIL_FUNCAO set Ativo = :ativo where ID_PERFIL = :perfil and ID_FUNCAO = :tag"),
                 {{QStringLiteral("ativo"), sAtivo}, {QStringLiteral("perfil"), pPerfil}, {QStringLiteral("tag"), pTag}});
}

void TPermissoes::SalvarTecla(int pTag, int pTecla, const QString& sCtrl)
{
    loja_.exec(QStringLiteral("update FUNCOES set Chave = :chave, Ctrl = :ctrl where TAG = :tag"),
                 {{QStringLiteral("chave"), pTecla}, {QStringLiteral("ctrl"), sCtrl}, {QStringLiteral("tag"), pTag}});
}

int TPermissoes::RetornaPerfilUsuario(int vID)
{
    return loja_.scalar(QStringLiteral("select ID_PERFIL from USUARIO where ID = :id"), {{QStringLiteral("id"), vID}}).toInt();
}

namespace {
// The limit columns of PERFIL; the column name goes into the statement, so
// only these are accepted.
const QStringList kLimitesPerfil{QStringLiteral("DESCONTOITEM"), QStringLiteral("DESCONTOCF"), QStringLiteral("VALORLIMITE"),
                                 QStringLiteral("ACRESCIMOITEM"), QStringLiteral("ACRESCIMOCF")};
}

// Say the profile's DESCONTOITEM is 5: 5 is returned and no dialog opens. If it is 0 and a user
// whose profile has 10 logs in, 10 is returned with that user's name and ID. If the login is
// cancelled, the first value, 0 or below, comes back with both outputs cleared.
double TPermissoes::ValidaLiberacao(const QString& vCampo, int vPerfil, int& FIDUsuarioLib, QString& FUsuarioLib)
{
    FUsuarioLib.clear();
    FIDUsuarioLib = 0;
    const QString campo = vCampo.trimmed().toUpper();
    // A column name cannot be a bound parameter, so it is checked against the fixed list before it
    // joins the SQL. Trimming and upper-casing come first, so ' descontocf ' is accepted.
    if (!kLimitesPerfil.contains(campo))
        throw std::invalid_argument("ValidaLiberacao: coluna de limite desconhecida");
    const QString sql = QStringLiteral("select ") + campo + QStringLiteral(" from PERFIL where CODIGO = :perfil");
    double valor = loja_.scalar(sql, {{QStringLiteral("perfil"), vPerfil}}).toDouble();
    if (valor > 0)
        return valor;

    const std::unique_ptr<TFormLogin> login(new TFormLogin(Login));
    if (kv::execModal(login.get()) == QDialog::Accepted) {
        // Filled as soon as the login is accepted, even if that user's limit is not above 0
        // either; callers have to judge the release by the returned value.
        FUsuarioLib = login->sqlUsuario.value(QStringLiteral("NOMEUSUARIO")).toString();
        FIDUsuarioLib = login->sqlUsuario.value(QStringLiteral("ID")).toInt();
        valor = loja_.scalar(sql, {{QStringLiteral("perfil"), login->sqlUsuario.value(QStringLiteral("ID_PERFIL")).toInt()}}).toDouble();
        if (!(valor > 0))
            TExec::ShowMess(QStringLiteral("Acesso negado!"), QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
    }
    return valor;
}
