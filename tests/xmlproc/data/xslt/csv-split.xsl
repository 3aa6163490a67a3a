<?xml version="1.0"?>
<!-- Splits a comma-separated text into elements, one call per item. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <items><xsl:call-template name="split"><xsl:with-param name="text" select="string(/*)"/></xsl:call-template></items>
  </xsl:template>
  <xsl:template name="split">
    <xsl:param name="text"/>
    <xsl:choose>
      <xsl:when test="contains($text, ',')">
        <item><xsl:value-of select="substring-before($text, ',')"/></item>
        <xsl:call-template name="split"><xsl:with-param name="text" select="substring-after($text, ',')"/></xsl:call-template>
      </xsl:when>
      <xsl:otherwise><item><xsl:value-of select="$text"/></item></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
