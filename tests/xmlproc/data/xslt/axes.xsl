<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/">
<out>
<xsl:for-each select="//*"><xsl:call-template name="axes"/></xsl:for-each>
<xsl:for-each select="//text()"><xsl:call-template name="axes"/></xsl:for-each>
<xsl:for-each select="//*"><xsl:if test="following::item"><t><xsl:apply-templates select="following::item" mode="id"/><xsl:value-of select="count(following::item)"/></t></xsl:if></xsl:for-each>
</out>
</xsl:template>
<xsl:template match="item" mode="id"><xsl:value-of select="@id"/></xsl:template>
<xsl:template name="axes">
<n k="{name()}{string(self::text())}" c="{count(preceding::*)} {count(following::*)} {count(preceding::item)} {count(following::text())} {count(ancestor-or-self::*)} {count(preceding-sibling::*)}" f="{name(preceding::*[1])} {name(following::*[1])} {name(preceding-sibling::*[1])} {name(following-sibling::*[1])} {name(ancestor::*[1])} {name(preceding::item[1]/following::*[1])} {preceding::item[1]/@id}" b="{boolean(preceding::item)} {not(following::*)} {boolean(preceding::item[@cat = 'b'])} {not(preceding-sibling::*)} {boolean(ancestor::catalog)}">
<xsl:if test="preceding::item">p</xsl:if>
<xsl:if test="following::note">f</xsl:if>
<xsl:if test="preceding::*[1][self::item]">i</xsl:if>
<xsl:choose><xsl:when test="ancestor::item">a</xsl:when><xsl:when test="following-sibling::item">s</xsl:when><xsl:otherwise>o</xsl:otherwise></xsl:choose>
</n>
</xsl:template>
</xsl:stylesheet>
