<?xml version="1.0"?>
<!-- Sort keys that each hold the text of the whole document: on 2,000 nodes of 120 characters, 480 MB. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <out>
      <xsl:for-each select="//a">
        <xsl:sort select="concat(/, @n)"/>
        <xsl:if test="position() = 1"><xsl:value-of select="@n"/></xsl:if>
      </xsl:for-each>
    </out>
  </xsl:template>
</xsl:stylesheet>
