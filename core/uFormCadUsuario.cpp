/*
 * Builds the user editing form: a grid of users on the left, the fields of one user on the right.
 * Two values steer it: atual_, the id of the user on show, and inserindo_, true while a new user
 * is being typed. A change of grid row sets atual_ and reloads the fields from the store, except
 * during an insert. Saving picks insert or update by inserindo_ and closes the form, while
 * deleting keeps it open and reloads the grid.
 */
#include "core/uFormCadUsuario.h"

#include "core/ErroOperador.h"
#include "core/GradeCodigo.h"

#include "core/uFuncoes.h"
#include "platform/Database.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {
// y is the top of the pair: the label takes 16 pixels and the edit starts right below it. Both
// belong to pai, which deletes them.
QLineEdit* campo(const QString& rotulo, const QString& nome, QWidget* pai, int x, int y, int largura)
{
    auto* l = new QLabel(rotulo, pai);
    l->setGeometry(x, y, largura, 16);
    auto* e = new QLineEdit(pai);
    e->setObjectName(nome);
    e->setGeometry(x, y + 16, largura, 24);
    return e;
}

} // namespace

TFormCadUsuario::TFormCadUsuario(TUsuarioStore usuarios, TPerfilStore perfis, QWidget* parent)
    : TFormPadrao(parent)
    , usuarios_(usuarios)
{
    setObjectName(QStringLiteral("FormCadUsuario"));
    setWindowTitle(QStringLiteral("Cadastro de Usuários"));
    setFixedSize(757, 290);
    GridUsuario = kv::CriarGradeCodigo(this, QStringLiteral("GridUsuario"), QRect(4, 4, 300, 282), {QStringLiteral("ID"), QStringLiteral("Nome")}, 50);

    edtNOMECOMPLETO = campo(QStringLiteral("Nome Completo"), QStringLiteral("edtNOMECOMPLETO"), this, 312, 4, 438);
    edtNOMECOMPLETO->setMaxLength(60);
    edtID = campo(QStringLiteral("ID"), QStringLiteral("edtID"), this, 312, 50, 80);
    // Display only: saving takes the id from atual_, not from this edit.
    edtID->setReadOnly(true);
    edtID->setFocusPolicy(Qt::NoFocus);
    auto* l = new QLabel(QStringLiteral("Perfil"), this);
    l->setGeometry(400, 50, 350, 16);
    cbPerfil = new QComboBox(this);
    cbPerfil->setObjectName(QStringLiteral("cbPerfil"));
    cbPerfil->setGeometry(400, 66, 350, 24);
    edtNOMEUSUARIO = campo(QStringLiteral("Login"), QStringLiteral("edtNOMEUSUARIO"), this, 312, 96, 200);
    edtNOMEUSUARIO->setMaxLength(50);
    edtPASSWORD = campo(QStringLiteral("Senha"), QStringLiteral("edtPASSWORD"), this, 520, 96, 230);
    edtPASSWORD->setEchoMode(QLineEdit::Password);
    edtPASSWORD->setMaxLength(20);

    AdvGlowButton1 = kv::BotaoCadastro(QStringLiteral("Salvar"), QStringLiteral("AdvGlowButton1"), this, 312, 246);
    AdvGlowButton2 = kv::BotaoCadastro(QStringLiteral("Cancelar"), QStringLiteral("AdvGlowButton2"), this, 424, 246);
    AdvGlowButton3 = kv::BotaoCadastro(QStringLiteral("Novo"), QStringLiteral("AdvGlowButton3"), this, 536, 246);
    AdvGlowButton4 = kv::BotaoCadastro(QStringLiteral("Excluir"), QStringLiteral("AdvGlowButton4"), this, 648, 246);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TFormCadUsuario::AdvGlowButton1Click);
    connect(AdvGlowButton2, &QPushButton::clicked, this, &TFormCadUsuario::AdvGlowButton2Click);
    connect(AdvGlowButton3, &QPushButton::clicked, this, &TFormCadUsuario::AdvGlowButton3Click);
    connect(AdvGlowButton4, &QPushButton::clicked, this, &TFormCadUsuario::AdvGlowButton4Click);
    // A row change during an insert is ignored, otherwise it would overwrite the half-typed user.
    kv::AoMudarLinhaCodigo(GridUsuario, this, [this](int linha) {
        if (inserindo_ || linha < 0)
            return;
        atual_ = kv::CodigoGradeCodigo(GridUsuario, linha);
        MostrarLinha();
    });

    // Field 0 becomes the item data, which MostrarLinha looks up with findData and saving sends to
    // the store.
    for (const QSqlRecord& r : perfis.PorDescricao())
        cbPerfil->addItem(r.value(1).toString(), r.value(0));
    // Runs after the combo box is filled, because MostrarLinha can select only a profile already
    // in it.
    CarregarGrade();
}

void TFormCadUsuario::CarregarGrade()
{
    atual_ = kv::CarregarGradeCodigo(GridUsuario, usuarios_.Lista(), atual_);
    MostrarLinha();
}

void TFormCadUsuario::Localizar(int id)
{
    kv::LocalizarGradeCodigo(GridUsuario, id);
}

void TFormCadUsuario::MostrarLinha()
{
    const auto r = usuarios_.Ler(atual_);
    const QSqlRecord vazio;
    // If the store finds no row, the empty record is used: value() on a field it lacks gives an
    // invalid QVariant, whose text is empty. l refers into r or vazio, so both must outlive it.
    const QSqlRecord& l = r.empty() ? vazio : r.front();
    edtID->setText(r.empty() ? QString() : l.value(QStringLiteral("ID")).toString());
    edtNOMECOMPLETO->setText(l.value(QStringLiteral("NOMECOMPLETO")).toString());
    cbPerfil->setCurrentIndex(r.empty() ? -1 : cbPerfil->findData(l.value(QStringLiteral("ID_PERFIL")).toInt()));
    edtNOMEUSUARIO->setText(l.value(QStringLiteral("NOMEUSUARIO")).toString());
    edtPASSWORD->setText(l.value(QStringLiteral("PASSWORD")).toString()); // masked
}

void TFormCadUsuario::AdvGlowButton3Click()
{
    inserindo_ = true;
    atual_ = 0;
    MostrarLinha();
    edtNOMECOMPLETO->setFocus();
}

void TFormCadUsuario::AdvGlowButton1Click()
{
    // With no profile chosen the store gets a null QVariant.
    const QVariant perfil = cbPerfil->currentIndex() < 0 ? QVariant() : cbPerfil->currentData();
    try {
        if (inserindo_)
            usuarios_.Inserir(edtNOMECOMPLETO->text(), perfil, edtNOMEUSUARIO->text(), edtPASSWORD->text());
        else
            usuarios_.Alterar(atual_, edtNOMECOMPLETO->text(), perfil, edtNOMEUSUARIO->text(), edtPASSWORD->text());
    } catch (const kv::db::DbError& e) {
        // A refused write leaves the form open with the typed values and inserindo_ unchanged, so
        // Salvar can be pressed again for the same kind of write.
        TExec::ShowMess(kv::textoErroOperador(QString::fromUtf8(e.what())), QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
        return;
    }
    inserindo_ = false;
    accept();
}

void TFormCadUsuario::AdvGlowButton2Click()
{
    inserindo_ = false;
    reject();
}

void TFormCadUsuario::AdvGlowButton4Click()
{
    // "Sim" is the first button, index 0; any other result leaves the user alone.
    if (TExec::ShowMess(QStringLiteral("Confirma exclusão do usuário?"), QStringLiteral("Pergunta"), {QStringLiteral("Sim"), QStringLiteral("Não")},
                        TExec::MessPergunta)
        != 0)
        return;
    // During an insert there is no stored row to delete, so only the draft is dropped.
    if (!inserindo_)
        usuarios_.Excluir(atual_);
    inserindo_ = false;
    atual_ = 0;
    CarregarGrade();
}
