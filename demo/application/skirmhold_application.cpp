/*
 * Holds the game's application. One instance is made on first use from config.xml, and
 * StartElement takes each config element as the parser meets it. Characters sets the soldier
 * count, InitialPosition fills a list sized from that count, AIData keeps the AI data path and
 * AIMode the mode, and other elements are accepted without reading. GetInitialPosition hands out
 * the positions that were read.
 */
#include "demo/application/skirmhold_application.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/content/content_name.h"
#include "platform/win32/process.h"
#include "platform/win32/window/window.h"

CSkirmholdApplication* CSkirmholdApplication::GetInstance() {
    // Made once with nothrow new, so a failed allocation leaves the instance null for every later
    // call.
    static CSkirmholdApplication* instance = new (std::nothrow) CSkirmholdApplication("config.xml");
    return instance;
}

CSkirmholdApplication::CSkirmholdApplication(const char* configFileName, IConfigSectionBuilder* builder)
    : CStandardApplication(configFileName, builder) {
    std::strcpy(m_Title, kTitle);
    // Opens the start page through the shell, maximised, while the application is built.
    ShellExecuteA(nullptr, "open", kStartPage, nullptr, nullptr, SW_SHOWMAXIMIZED);
}

bool CSkirmholdApplication::StartElement(const char* name, const char** attributes) {
    if (NameEquals(name, "Characters")) {
        int number = m_Number;
        // number starts as the current count; the result is kept within 0 to kMaxCharacters.
        ReadIntAttribute(AttributePair(attributes, 0), "number", &number);
        m_Number = std::clamp(number, 0, kMaxCharacters);
        return true;
    }
    if (NameEquals(name, "InitialPosition")) {
        // Sized on the first InitialPosition from the count read so far, so a later Characters
        // element no longer changes the size.
        if (!m_PositionsSized) {
            m_InitialPositions.resize(static_cast<std::size_t>(m_Number));
            m_PositionsSized = true;
        }
        CPosition p{0.0f, 0.0f, 0.0f};
        const bool whole = ReadFloatAttribute(AttributePair(attributes, 0), "x", &p.x) &&
                           ReadFloatAttribute(AttributePair(attributes, 1), "y", &p.y) &&
                           ReadFloatAttribute(AttributePair(attributes, 2), "z", &p.z);
        // A position is stored only when all three coordinates were read and room is left; partial
        // or extra positions are dropped.
        if (whole && m_PositionCount < m_InitialPositions.size()) m_InitialPositions[m_PositionCount++] = p;
        return true;
    }
    if (NameEquals(name, "AIData")) {
        const char** pair = AttributePair(attributes, 0);
        if (pair == nullptr || !NameEquals(pair[0], "path") || pair[1] == nullptr) return false;
        // A path that leaves the tree of config.xml fails the element.
        if (!ContentNameStaysInside("config.xml", pair[1])) return false;
        // Kept to be told at start-up, where a refused AI data file is.
        m_RefusedPathLength = std::strlen(pair[1]);
        // A path longer than kMaxDataPath fails with its length kept in m_RefusedPathLength, and
        // an accepted path resets it to 0.
        if (m_RefusedPathLength > kMaxDataPath) return false;
        m_RefusedPathLength = 0;
        std::strcpy(m_AIDataPath, pair[1]);
        return true;
    }
    if (NameEquals(name, "AIMode")) {
        // The mode is set before the attribute is checked; the element answers true only for mode
        // InGame.
        m_AIMode = kModeInGame;
        const char** pair = AttributePair(attributes, 0);
        return pair != nullptr && NameEquals(pair[0], "mode") && pair[1] != nullptr && std::strcmp(pair[1], "InGame") == 0;
    }
    return true;
}

CSkirmholdApplication::CPosition CSkirmholdApplication::GetInitialPosition(int i) const {
    // With no positions read, or a negative index, the result is the origin. A larger index takes
    // the last position: with 3 read, i = 5 gives the third.
    if (m_PositionCount == 0 || i < 0) return CPosition{0.0f, 0.0f, 0.0f};
    return m_InitialPositions[std::min<std::size_t>(static_cast<std::size_t>(i), m_PositionCount - 1u)];
}
