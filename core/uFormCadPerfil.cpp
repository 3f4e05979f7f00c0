/*
 * Builds a form that lists profiles in a grid and edits the selected one: its description, five
 * permission flags and the limit paired with each flag. A grid row change puts the row's code in
 * atual_, and MostrarLinha reads that record from the store into the controls. Saving goes the
 * other way, collecting the controls into parameters for an insert or an update, as inserindo_
 * decides. Both save and cancel close the form, while new and delete keep it open.
 */
#include "core/uFormCadPerfil.h"

#include "core/ErroOperador.h"
#include "core/GradeCodigo.h"

#include "platform/BrNumbers.h"
#include "platform/Database.h"
#include "core/uFuncoes.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {
// Column names here are also the keys of Autoriza and Limite, so the same string finds the widget,
// the record value and the save parameter.
struct Par { const char* flag; const char* rotuloFlag; const char* limite; const char* rotuloLimite; };
// Order sets screen position. A sixth pair would still fit beside the fifth, but a seventh would
// start at y = 232 and run into the buttons at y = 236.
const Par kPares[] = {
    {"AUTORIZADESCITEM", "Autoriza Desconto Item", "DESCONTOITEM", "% Limite"},
    {"AUTORIZADESCCF", "Autoriza Desconto Total", "DESCONTOCF", "% Limite"},
    {"AUTORIZALIMITE", "Autoriza Limite Crédito", "VALORLIMITE", "% Valor"},
    {"AUTORIZAACRESITEM", "Autoriza Acrescimo Item", "ACRESCIMOITEM", "% Limite"},
    {"AUTORIZAACRESCF", "Autoriza Acrescimo Total", "ACRESCIMOCF", "% Limite"},
};

} // namespace

TFormCadPerfil::TFormCadPerfil(TPerfilStore perfis, QWidget* parent)
    : TFormPadrao(parent)
    , perfis_(perfis)
{
    setObjectName(QStringLiteral("FormCadPerfil"));
    setWindowTitle(QStringLiteral("Cadastro de Perfil"));
    setFixedSize(725, 279);
    GridPerfil = kv::CriarGradeCodigo(this, QStringLiteral("GridPerfil"), QRect(4, 4, 250, 271), {QStringLiteral("Código"), QStringLiteral("Perfil")}, 60);

    auto* l = new QLabel(QStringLiteral("ID"), this);
    l->setGeometry(262, 4, 60, 16);
    edtCODIGO = new QLineEdit(this);
    edtCODIGO->setObjectName(QStringLiteral("edtCODIGO"));
    edtCODIGO->setGeometry(262, 20, 60, 24);
    // The code is display only; saving never sends CODIGO among the parameters.
    edtCODIGO->setReadOnly(true);
    edtCODIGO->setFocusPolicy(Qt::NoFocus);
    l = new QLabel(QStringLiteral("PERFIL"), this);
    l->setGeometry(330, 4, 200, 16);
    edtDESCRICAO = new QLineEdit(this);
    edtDESCRICAO->setObjectName(QStringLiteral("edtDESCRICAO"));
    edtDESCRICAO->setGeometry(330, 20, 388, 24);
    edtDESCRICAO->setMaxLength(50);
    int i = 0;
    // Two columns, filled left to right: the fourth pair (i = 3) lands at x = 494, y = 112, and
    // the fifth (i = 4) at x = 262, y = 172.
    for (const Par& p : kPares) {
        const int x = 262 + (i % 2) * 232;
        const int y = 52 + (i / 2) * 60;
        auto* c = new QCheckBox(QString::fromUtf8(p.rotuloFlag), this);
        c->setObjectName(QStringLiteral("chk") + QLatin1String(p.flag));
        c->setGeometry(x, y, 228, 22);
        Autoriza.insert(QLatin1String(p.flag), c);
        auto* r = new QLabel(QString::fromUtf8(p.rotuloLimite), this);
        r->setGeometry(x + 20, y + 26, 60, 24);
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("edt") + QLatin1String(p.limite));
        e->setGeometry(x + 84, y + 26, 100, 24);
        Limite.insert(QLatin1String(p.limite), e);
        ++i;
    }
    AdvGlowButton1 = kv::BotaoCadastro(QStringLiteral("Salvar"), QStringLiteral("AdvGlowButton1"), this, 262, 236);
    AdvGlowButton2 = kv::BotaoCadastro(QStringLiteral("Cancelar"), QStringLiteral("AdvGlowButton2"), this, 376, 236);
    AdvGlowButton3 = kv::BotaoCadastro(QStringLiteral("Novo"), QStringLiteral("AdvGlowButton3"), this, 490, 236);
    AdvGlowButton4 = kv::BotaoCadastro(QStringLiteral("Excluir"), QStringLiteral("AdvGlowButton4"), this, 604, 236);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TFormCadPerfil::AdvGlowButton1Click);
    connect(AdvGlowButton2, &QPushButton::clicked, this, &TFormCadPerfil::AdvGlowButton2Click);
    connect(AdvGlowButton3, &QPushButton::clicked, this, &TFormCadPerfil::AdvGlowButton3Click);
    connect(AdvGlowButton4, &QPushButton::clicked, this, &TFormCadPerfil::AdvGlowButton4Click);
    kv::AoMudarLinhaCodigo(GridPerfil, this, [this](int linha) {
        // While a new profile is being typed, a row change must not replace atual_ or overwrite
        // the typed fields.
        if (inserindo_ || linha < 0)
            return;
        atual_ = kv::CodigoGradeCodigo(GridPerfil, linha);
        MostrarLinha();
    });
    // Comes last because it fills the edits and check boxes created above.
    CarregarGrade();
}

void TFormCadPerfil::CarregarGrade()
{
    // The grid helper returns the code that is now current, which may differ from the one passed
    // in.
    atual_ = kv::CarregarGradeCodigo(GridPerfil, perfis_.PorCodigo(), atual_);
    MostrarLinha();
}

void TFormCadPerfil::Localizar(int codigo)
{
    kv::LocalizarGradeCodigo(GridPerfil, codigo);
}

void TFormCadPerfil::MostrarLinha()
{
    // When no record is found, the empty record yields invalid values, so the same code below
    // clears the texts and unchecks the boxes.
    const auto r = perfis_.Ler(atual_);
    const QSqlRecord vazio;
    const QSqlRecord& l = r.empty() ? vazio : r.front();
    edtCODIGO->setText(r.empty() ? QString() : l.value(QStringLiteral("CODIGO")).toString());
    edtDESCRICAO->setText(l.value(QStringLiteral("DESCRICAO")).toString());
    for (auto it = Autoriza.cbegin(); it != Autoriza.cend(); ++it)
        it.value()->setChecked(l.value(it.key()).toString() == QLatin1String("1"));
    for (auto it = Limite.cbegin(); it != Limite.cend(); ++it) {
        const QVariant v = l.value(it.key());
        // A null limit shows as blank and a stored zero as a number; saving keeps that
        // distinction.
        it.value()->setText(v.isNull() ? QString() : kv::floatToStrBr(v.toDouble()));
    }
}

void TFormCadPerfil::AdvGlowButton3Click()
{
    inserindo_ = true;
    atual_ = 0;
    MostrarLinha();
    edtDESCRICAO->setFocus();
}

void TFormCadPerfil::AdvGlowButton1Click()
{
    kv::db::Params p{{QStringLiteral("DESCRICAO"), edtDESCRICAO->text()}};
    for (auto it = Autoriza.cbegin(); it != Autoriza.cend(); ++it)
        p.insert(it.key(), it.value()->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // Limits are all parsed before the store is called, so one bad number stops the save with
    // nothing written.
    for (auto it = Limite.cbegin(); it != Limite.cend(); ++it) {
        const QString t = it.value()->text().trimmed();
        bool ok = true;
        const double v = t.isEmpty() ? 0 : kv::strToFloatBr(t, &ok);
        if (!ok) {
            TExec::ShowMess(QStringLiteral("Valor inválido: ") + t, QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
            it.value()->setFocus();
            return;
        }
        // Blank text is stored as a null of type double, not as 0.
        p.insert(it.key(), t.isEmpty() ? QVariant(QMetaType(QMetaType::Double)) : QVariant(v));
    }
    try {
        if (inserindo_)
            perfis_.Inserir(p);
        else
            perfis_.Alterar(atual_, p);
    } catch (const kv::db::DbError& e) {
        // The row stays as typed so it can be corrected.
        TExec::ShowMess(kv::textoErroOperador(QString::fromUtf8(e.what())), QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
        // The form stays open and inserindo_ is unchanged, so the next save repeats the same
        // insert or update.
        return;
    }
    inserindo_ = false;
    accept();
}

void TFormCadPerfil::AdvGlowButton2Click()
{
    inserindo_ = false;
    reject();
}

void TFormCadPerfil::AdvGlowButton4Click()
{
    // The result is the index of the pressed button, so 0 is "Sim" and anything else leaves the
    // profile alone.
    if (TExec::ShowMess(QStringLiteral("Confirma exclusão do perfil?"), QStringLiteral("Pergunta"), {QStringLiteral("Sim"), QStringLiteral("Não")},
                        TExec::MessPergunta)
        != 0)
        return;
    if (inserindo_) { // the new row was never posted
        inserindo_ = false;
        CarregarGrade();
        return;
    }
    // Users of a deleted profile could no longer log in.
    if (perfis_.Usuarios(atual_) > 0) {
        TExec::ShowMess(QStringLiteral("Perfil em uso por usuários, não pode ser excluído."), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                        TExec::MessAviso);
        return;
    }
    perfis_.Excluir(atual_);
    // Dropped so the reload does not ask for the deleted code; CarregarGrade then takes whichever
    // code the grid returns.
    atual_ = 0;
    CarregarGrade();
}
