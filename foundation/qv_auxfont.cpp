/*
 * Builds a QFont from the face, height and style of the main profile's GetAuxFont and hands it to
 * SetFormFont.
 */
#include "foundation/qv_auxfont.h"

#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils_forms.h"

#include <QFont>
#include <QtGlobal>

// Heights are pixels (negative: character height).
void ApplyAuxFont(QWidget* form)
{
    const TProfileStd* profile = MainProfile();
    if (!profile || !profile->GetAuxFont() || profile->GetAuxFont()->Name.isEmpty())
        return;
    const TFont& aux = *profile->GetAuxFont();
    QFont font(aux.Name);
    // setPixelSize needs a positive number, so -13 becomes 13; a height of 0 keeps the default
    // size of QFont.
    if (aux.Height != 0)
        font.setPixelSize(qAbs(aux.Height));
    font.setBold(aux.Style.testFlag(fsBold));
    font.setItalic(aux.Style.testFlag(fsItalic));
    font.setUnderline(aux.Style.testFlag(fsUnderline));
    font.setStrikeOut(aux.Style.testFlag(fsStrikeOut));
    SetFormFont(form, font, false);
}
